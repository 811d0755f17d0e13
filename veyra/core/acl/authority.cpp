#include "veyra/core/acl/authority.hpp"

namespace veyra {

std::string not_allowed_by_acl(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

Result<std::vector<ResolvedGrant>> CommandAuthority::resolve(const std::string& key, const CallOrigin&) const {
  return fail(not_allowed_by_acl(key));
}

}  // namespace veyra
