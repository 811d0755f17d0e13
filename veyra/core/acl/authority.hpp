#pragma once
// The command authority: decides, for each "plugin:" command a page sends, whether the calling page
// may invoke it, and what the admitted call takes with it to its service. Bare commands come here
// only when the tables say client commands are checked.
//
// Everything is fixed at construction (label patterns arrive compiled) and only read afterwards, so
// any thread may check calls at the same time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"
#include "veyra/core/acl/grant_tables.hpp"
#include "veyra/core/acl/local_origins.hpp"
#include "veyra/core/acl/manifest.hpp"

namespace veyra {

// Who is calling: the web view and window that sent the command and the address of the web view's
// top-level document as the engine reports it. Nothing a page writes into its message may end up
// here, or a page could pass itself off as local. Refers to the message; lives for one check.
struct CallOrigin {
  std::string_view webview_label;
  std::string_view window_label;
  const Url& page_url;
};

// What an admitted call takes to its service: copies of the entries that admitted it, and through
// them its scopes. Holds the scope tables alive, so it may outlive the authority.
class Admission {
 public:
  // No entry, no scope: a call that no table judged.
  Admission() = default;

  const std::vector<CommandGrant>& grants() const { return grants_; }
  // The allow and deny values of the command scopes that the admitting entries name, in their order.
  ScopeGrant command_scope() const;
  // The scope of every command of the call's service; empty lists when the service has none.
  ScopeGrant global_scope() const;

 private:
  friend class CommandAuthority;
  struct ScopeTables {
    std::map<std::uint64_t, ScopeGrant> command_scopes;
    std::map<std::string, ScopeGrant, std::less<>> global_scopes;
  };

  std::vector<CommandGrant> grants_;
  std::shared_ptr<const ScopeTables> scopes_;
  const ScopeGrant* global_ = nullptr;  // inside *scopes_
};

class CommandAuthority {
 public:
  // No manifests and no grants: every checked command is refused.
  CommandAuthority();
  CommandAuthority(ManifestMap manifests, GrantTables tables, LocalOrigins local_origins);

  // The entries of `key`'s row that admit the call, in stored order, or the refusal the page gets.
  Result<Admission> resolve(std::string_view key, const CallOrigin& origin) const;

  bool checks_client_commands() const { return checks_client_commands_; }
  const ManifestMap& manifests() const { return manifests_; }

 private:
  ManifestMap manifests_;
  GrantMap allowed_;
  GrantMap denied_;
  std::shared_ptr<const Admission::ScopeTables> scopes_;
  bool checks_client_commands_ = false;
  LocalOrigins local_origins_;
};

// The refusal a page gets for a command that no grant admits.
[[gnu::cold]] std::string not_allowed_by_acl(std::string_view key);

}  // namespace veyra
