/*
 * Offers the single page command "restart", which takes no arguments, asks the application to
 * restart and then reports success.
 */
#include "veyra/services/process/process_service.hpp"

#include "veyra/core/command_table.hpp"

namespace veyra::process {
namespace {

constexpr Command kCommands[] = {
    {"restart", handler<&ProcessService::restart>},
};

}  // namespace

std::span<const Command> ProcessService::commands() const {
  return kCommands;
}

Result<void> ProcessService::restart(CommandContext& context) {
  context.app().restart();
  return {};
}

}  // namespace veyra::process
