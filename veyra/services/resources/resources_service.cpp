/*
 * Handles the single command "close" itself instead of through a command table; handle returns
 * false for any other command.
 */
#include "veyra/services/resources/resources_service.hpp"

namespace veyra::resources {
namespace {

void close(ResourceTable& table, const Invoke& invoke) {
  const auto& resolver = invoke.resolver();
  auto rid = rid_arg(invoke, "rid");
  if (!rid) return resolver.reject(rid.error().message);
  // The resource is released from the calling page's table, and a refusal there rejects the call
  // with its message.
  if (auto closed = table.close(invoke.message().page, *rid); !closed)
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
