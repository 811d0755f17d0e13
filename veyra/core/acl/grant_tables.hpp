#pragma once
// The resolved grant tables: for each command key ("plugin:<service>|<command>") the entries that may
// admit a call, and the scope values that admitted calls take to their service.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veyra/core/acl/grant_value.hpp"
#include "veyra/core/acl/wildcard.hpp"

namespace veyra {

// Matched against a window or web-view label.
using LabelPattern = Wildcard;

namespace grant_context {
// Admits pages of local origin.
struct Local {
  bool operator==(const Local&) const = default;
};
// Admits remote pages whose whole address the pattern matches.
struct Remote {
  Wildcard url;
  bool operator==(const Remote&) const = default;
};
}  // namespace grant_context
using GrantContext = std::variant<grant_context::Local, grant_context::Remote>;

struct CommandGrant {
  GrantContext context;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  // The entry of command_scopes that applies when this entry admits a call.
  std::optional<std::uint64_t> scope_id;

  bool operator==(const CommandGrant&) const = default;
};

struct ScopeGrant {
  std::vector<GrantValue> allow;
  std::vector<GrantValue> deny;

  bool operator==(const ScopeGrant&) const = default;
};

// Command key -> its entries in stored order, in byte order of the keys.
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct GrantTables {
  GrantMap allowed_grants;
  GrantMap denied_grants;
  std::map<std::uint64_t, ScopeGrant> command_scopes;
  // Service name -> the scope every command of that service gets.
  std::map<std::string, ScopeGrant, std::less<>> global_scopes;
  // Whether commands without the "plugin:" prefix are judged by the tables too.
  bool checks_client_commands = false;
};

}  // namespace veyra
