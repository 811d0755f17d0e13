#pragma once
// The command authority: decides, for each "plugin:" command a page sends, whether the calling page
// may invoke it. Bare commands never come here.

#include <string>
#include <vector>

#include "veyra/core/json.hpp"
#include "veyra/core/result.hpp"
#include "veyra/core/url.hpp"

namespace veyra {

// Who is calling: the web view and window that sent the command and the page's address as the engine
// reports it for the top-level document.
struct CallOrigin {
  std::string webview_label;
  std::string window_label;
  Url page_url;
};

// One grant entry that admitted a call.
struct ResolvedGrant {
  Json scope;  // the entry's command scope, or null
  bool operator==(const ResolvedGrant&) const = default;
};

class CommandAuthority {
 public:
  CommandAuthority() = default;

  // The entries that admit `key` from `origin`, in stored order, or the refusal text.
  Result<std::vector<ResolvedGrant>> resolve(const std::string& key, const CallOrigin& origin) const;
};

// The refusal a page gets for a command that no grant admits.
std::string not_allowed_by_acl(std::string_view key);

}  // namespace veyra
