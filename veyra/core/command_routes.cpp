/*
 * Builds one lookup from command keys to the service and row that run them. The application's rows
 * go in under their bare names, bound to the empty-named AppCommands, and each service's rows
 * under "plugin:<service>|<command>"; a bare name starting with that prefix, or a key added twice,
 * ends in contract_violation. not_found words the refusal for a key with no route: an unknown
 * service after the prefix gives "plugin <name> not found", anything else "Command <key> not
 * found".
 */
#include "veyra/core/command_routes.hpp"

#include <algorithm>

#include "veyra/core/fatal.hpp"

namespace veyra::detail {

// Once, at start: cold, so built for size.
[[gnu::cold]] CommandRoutes::CommandRoutes(const std::vector<std::unique_ptr<Service>>& services,
                                           std::span<const Command> app_commands) {
  for (const Command& row : app_commands) {
    if (row.name.starts_with(kServicePrefix))
      contract_violation("the application's command `" + std::string(row.name) +
                         "` is named like a service's");
    add(std::string(row.name), app_commands_, row);
  }
  for (const auto& service : services) {
    service_names_.push_back(service->name());
    for (const Command& row : service->commands())
      add(std::string(kServicePrefix) + std::string(service->name()) + "|" + std::string(row.name), *service,
          row);
  }
}

[[gnu::cold]] void CommandRoutes::add(std::string key, Service& service, const Command& row) {
  if (!routes_.emplace(std::move(key), Route{&service, &row}).second)
    contract_violation("the command `" + std::string(row.name) + "` of " +
                       (&service == &app_commands_ ? std::string("the application")
                                                   : "service `" + std::string(service.name()) + "`") +
                       " is declared twice");
}

std::string CommandRoutes::not_found(std::string_view command) const {
  if (command.starts_with(kServicePrefix)) {
    const std::string_view key = command.substr(kServicePrefix.size());
    // For "plugin:fs|read" the service is "fs"; a key with no '|' takes the whole rest as the
    // service name.
    const std::string_view service = key.substr(0, key.find('|'));
    if (std::ranges::find(service_names_, service) == service_names_.end())
      return "plugin " + std::string(service) + " not found";
  }
  return command_not_found(command);
}

std::string CommandRoutes::command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace veyra::detail
