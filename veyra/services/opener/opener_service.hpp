#pragma once
// The opener service: "plugin:opener|open_url" and "plugin:opener|open_path". The command authority
// has admitted the call; what it may open is decided here, by the call's command scope and the
// service's global scope.

#include <span>
#include <string>
#include <string_view>

#include "veyra/base/url.hpp"
#include "veyra/core/service.hpp"

namespace veyra::opener {

// The desktop's opener, which hands a URL or a path to the user's preferred application.
inline constexpr std::string_view kDesktopOpener = "xdg-open";

class OpenerService final : public Service {
 public:
  // With `open_links` on, links that would open a new browsing context go to the opener.
  explicit OpenerService(bool open_links) : open_links_(open_links) {}

  std::string_view name() const override { return "opener"; }
  std::span<const Command> commands() const override;
  // With links on, a link to an http, https, mailto or tel address becomes "open_url".
  std::optional<LinkCall> new_window_link(const Url& target) const override;

  Result<void> open_url(CommandContext& context, std::string url, std::optional<std::string> with);
  Result<void> open_path(CommandContext& context, std::string path, std::optional<std::string> with);

 private:
  bool open_links_;
};

}  // namespace veyra::opener
