/*
 * Decides whether a page may call a command key and collects what the admitted call carries.
 * resolve first refuses when any denied entry for the key would admit the call, then keeps the
 * allowed entries that admit it, refusing when none does; the returned Admission shares the scope
 * tables and points at the service's global scope. admits checks an entry's context against the
 * caller's locality, then needs one label pattern to match.
 */
#include "veyra/core/acl/authority.hpp"

#include <algorithm>
#include <type_traits>

namespace veyra {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Local entries admit only local pages and remote entries only non-local pages, so a local page is
// never admitted by a remote entry whatever its address.
bool admits(const CommandGrant& grant, const CallOrigin& origin, bool local) {
  const bool origin_fits = std::visit(
      [&](const auto& context) {
        if constexpr (std::is_same_v<std::decay_t<decltype(context)>, grant_context::Local>)
          return local;
        else
          return !local && context.url.matches(origin.page_url.str());
      },
      grant.context);
  if (!origin_fits) return false;
  const auto matches = [](std::string_view label) {
    return [label](const LabelPattern& pattern) { return pattern.matches(label); };
  };
  // A match among web-view patterns or among window patterns suffices; an entry with both lists
  // empty admits nothing.
  return std::ranges::any_of(grant.webview_patterns, matches(origin.webview_label)) ||
         std::ranges::any_of(grant.window_patterns, matches(origin.window_label));
}

// "opener" of "plugin:opener|open_url"; empty for a key without the prefix.
std::string_view service_of(std::string_view key) {
  // Example: "plugin:opener|open_url" gives "opener"; a key with no "|" gives everything after the
  // prefix.
  if (!key.starts_with(kPluginPrefix)) return {};
  key.remove_prefix(kPluginPrefix.size());
  return key.substr(0, key.find('|'));
}

void append(std::vector<GrantValue>& to, const std::vector<GrantValue>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

// Made at its final length: a refusal costs one allocation, the text itself.
std::string not_allowed_by_acl(std::string_view key) {
  constexpr std::string_view head = "Command ";
  constexpr std::string_view tail = " not allowed by ACL";
  std::string text;
  text.reserve(head.size() + key.size() + tail.size());
  text.append(head).append(key).append(tail);
  return text;
}

ScopeGrant Admission::command_scope() const {
  ScopeGrant scope;
  // A default-constructed Admission has no tables, so it yields empty lists.
  if (!scopes_) return scope;
  for (const auto& grant : grants_) {
    // Entries without a scope id, or whose id has no table entry, add nothing; values are appended
    // in entry order and duplicates are kept.
    if (!grant.scope_id) continue;
    const auto it = scopes_->command_scopes.find(*grant.scope_id);
    if (it == scopes_->command_scopes.end()) continue;
    append(scope.allow, it->second.allow);
    append(scope.deny, it->second.deny);
  }
  return scope;
}

ScopeGrant Admission::global_scope() const {
  return global_ != nullptr ? *global_ : ScopeGrant{};
}

// The tables are made once, at start: cold, so built for size.
[[gnu::cold]] CommandAuthority::CommandAuthority()
    : scopes_(std::make_shared<const Admission::ScopeTables>()) {}

[[gnu::cold]] CommandAuthority::CommandAuthority(ManifestMap manifests, GrantTables tables,
                                                 LocalOrigins local_origins)
    : manifests_(std::move(manifests)),
      allowed_(std::move(tables.allowed_grants)),
      denied_(std::move(tables.denied_grants)),
      scopes_(std::make_shared<const Admission::ScopeTables>(
          Admission::ScopeTables{std::move(tables.command_scopes), std::move(tables.global_scopes)})),
      checks_client_commands_(tables.checks_client_commands),
      local_origins_(std::move(local_origins)) {}

Result<Admission> CommandAuthority::resolve(std::string_view key, const CallOrigin& origin) const {
  // Locality is computed once per call and used by both the denied and the allowed checks.
  const bool local = local_origins_.contains(origin.page_url);
  const auto admitted_by = [&](const CommandGrant& grant) { return admits(grant, origin, local); };

  // A denied entry refuses exactly the calls that it would admit, whatever the allowed table says.
  if (const auto denied = denied_.find(key);
      denied != denied_.end() && std::ranges::any_of(denied->second, admitted_by))
    return fail(not_allowed_by_acl(key));

  const auto row = allowed_.find(key);
  if (row == allowed_.end()) return fail(not_allowed_by_acl(key));
  Admission admission;
  admission.grants_.reserve(row->second.size());
  for (const auto& grant : row->second)
    if (admitted_by(grant)) admission.grants_.push_back(grant);
  // A row whose entries all miss the caller is refused with the same message as an absent key.
  if (admission.grants_.empty()) return fail(not_allowed_by_acl(key));

  admission.scopes_ = scopes_;
  // Keys without the "plugin:" prefix look up the empty service name.
  if (const auto global = scopes_->global_scopes.find(service_of(key));
      global != scopes_->global_scopes.end())
    admission.global_ = &global->second;
  return admission;
}

}  // namespace veyra
