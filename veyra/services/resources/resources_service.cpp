#include "veyra/services/resources/resources_service.hpp"

#include <limits>

namespace veyra::resources {
namespace {

void close(ResourceTable& table, const Invoke& invoke) {
  const auto& resolver = invoke.resolver();
  auto rid = invoke.arg("rid");
  if (!rid) return resolver.reject(rid.error().message);
  if (!rid->is_number_unsigned() || rid->get<std::uint64_t>() > std::numeric_limits<ResourceId>::max())
    return resolver.reject(invalid_args(invoke.message().command, "rid", invalid_type(*rid, "a resource id")));
  if (auto closed = table.close(invoke.message().page, rid->get<ResourceId>()); !closed)
    return resolver.reject(closed.error().message);
  resolver.resolve(nullptr);
}

}  // namespace

bool ResourcesService::handle(std::string_view command, Invoke& invoke) {
  if (command != "close") return false;
  close(table_, invoke);
  return true;
}

}  // namespace veyra::resources
