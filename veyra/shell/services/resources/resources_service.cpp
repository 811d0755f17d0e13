/*
 * One command, close, forwarding a page's resource id to the application's resource table.
 */
#include "veyra/shell/services/resources/resources_service.hpp"

#include "veyra/core/command_table.hpp"

namespace veyra::resources {
namespace {

constexpr Command kCommands[] = {
    {"close", handler<&ResourcesService::close, "rid">},
};

}  // namespace

std::span<const Command> ResourcesService::commands() const {
  return kCommands;
}

Result<void> ResourcesService::close(CommandContext& context, Rid rid) {
  // The calling page goes along with the id, and the table's result, failure included, is the
  // command's result.
  return context.app().resources().close(context.page(), rid.value);
}

}  // namespace veyra::resources
