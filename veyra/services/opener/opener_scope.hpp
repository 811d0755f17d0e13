#pragma once
// The opener's reading of its scopes: which URLs and paths a page may open, and with which program.
// Pure decisions, no I/O.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/core/acl/grant_tables.hpp"
#include "veyra/core/acl/grant_value.hpp"
#include "veyra/core/acl/wildcard.hpp"

namespace veyra::opener {

enum class Target { url, path };

// One scope value: {"url": pattern} or {"path": pattern}, with an optional "app" condition.
struct ScopeEntry {
  // Absent: only calls without a program. true: any call. false: none. A text: only that program.
  using ProgramCondition = std::variant<std::monostate, bool, std::string>;

  Target target;
  Wildcard pattern;
  ProgramCondition program;

  // Whether this entry covers opening `text` as `target` with `with`.
  bool matches(Target target, std::string_view text, const std::optional<std::string>& with) const;
};

// The lists that decide a call: the command scope's values, then the global scope's.
struct OpenerScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;

  // Deny first, then allow; whatever no allow entry covers stays closed.
  bool permits(Target target, std::string_view text, const std::optional<std::string>& with) const;
};

// Fails for a value that is no such entry, naming the value.
Result<ScopeEntry> read_scope_entry(const GrantValue& value);
Result<OpenerScope> read_opener_scope(const ScopeGrant& command_scope, const ScopeGrant& global_scope);

// "Not allowed to open url <url>" or "... path <path>", and " with <program>" when one was given.
std::string refusal(Target target, std::string_view text, const std::optional<std::string>& with);

}  // namespace veyra::opener
