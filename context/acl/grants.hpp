#pragma once
// Which service commands the local pages of each window may invoke, and the scopes that go with them.

#include "veyra/core/acl/grant_tables.hpp"

namespace kestrova {

// Command key -> the entries that may admit it.
veyra::GrantMap allowed_grants();
// Scope id -> the values that a grant carrying that id hands to its command.
std::map<std::uint64_t, veyra::ScopeGrant> command_scopes();
// Service name -> the values that every command of that service receives.
std::map<std::string, veyra::ScopeGrant, std::less<>> global_scopes();

// The four tables together, with client commands left unchecked.
veyra::GrantTables grant_tables();

}  // namespace kestrova
