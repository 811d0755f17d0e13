#pragma once
// The opener service: "plugin:opener|open_url" and "plugin:opener|open_path". The command authority
// has admitted the call; what it may open is decided here, by the call's command scope and the
// service's global scope.

#include <string>
#include <string_view>

#include "veyra/core/invoke.hpp"
#include "veyra/core/service.hpp"
#include "veyra/core/url.hpp"

namespace veyra::opener {

// The desktop's opener, which hands a URL or a path to the user's preferred application.
inline constexpr std::string_view kDesktopOpener = "xdg-open";

class OpenerService final : public Service {
 public:
  // With `open_links` on, links that would open a new browsing context go to the opener.
  explicit OpenerService(bool open_links) : open_links_(open_links) {}

  std::string_view name() const override { return "opener"; }
  bool handle(std::string_view command, Invoke& invoke) override;

  bool opens_links() const { return open_links_; }

 private:
  bool open_links_;
};

// For a link that would open a new browsing context: the call that the backend makes for it on behalf
// of the page that holds the link, handed to BackendClient::on_page_call. The grant tables and the
// opener's scopes then judge it exactly like the page's own "plugin:opener|open_url".
InvokeMessage link_open_call(std::string url, std::string webview_label, std::string window_label,
                             Url page_url);

}  // namespace veyra::opener
