// Routing a page's command to its handler: the application's own, or a service's row.

#include <algorithm>

#include "veyra/core/app_core.hpp"
#include "veyra/core/command_table.hpp"

namespace veyra::detail {

namespace {

constexpr std::string_view kChannelFetch = "plugin:__VEYRA_CHANNEL__|fetch";

// The refusals of commands that nothing handles, worded out of the call's way.
[[gnu::cold]] std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}
[[gnu::cold]] std::string plugin_not_found(std::string_view service) {
  return "plugin " + std::string(service) + " not found";
}

}  // namespace

// Once, at start: cold, so built for size.
[[gnu::cold]] void AppCore::index_commands() {
  for (const auto& service : services_) {
    for (const Command& command : service->commands()) {
      std::string key = "plugin:" + std::string(service->name()) + "|" + std::string(command.name);
      if (!commands_.emplace(std::move(key), CommandRoute{service.get(), &command}).second)
        contract_violation("the command `" + std::string(command.name) + "` of service `" +
                           std::string(service->name()) + "` is declared twice");
    }
  }
}

// Only for the refusal of an unknown command.
[[gnu::cold]] Service* AppCore::find_service(std::string_view name) {
  const auto it = std::ranges::find_if(services_, [name](const auto& s) { return s->name() == name; });
  return it == services_.end() ? nullptr : it->get();
}

void AppCore::dispatch(InvokeMessage message, InvokeResolver resolver) {
  const std::string command = message.command;
  const CommandAuthority& authority = context_.authority;
  const CallOrigin origin{message.webview_label, message.window_label, message.page_url};
  if (!command.starts_with("plugin:")) {
    // The application's own commands, judged by the tables only when they ask for it.
    Admission admission;
    if (authority.checks_client_commands()) {
      auto admitted = authority.resolve(command, origin);
      if (!admitted) {
        resolver.reject(admitted.error().message);
        return;
      }
      admission = std::move(*admitted);
    }
    AppHandle app = handle();
    if (!handler_ || !handler_(app, Invoke(std::move(message), resolver, std::move(admission))))
      resolver.reject(command_not_found(command));
    return;
  }
  if (command == kChannelFetch) {
    // Never judged by the tables. Channel items reach the page whole through its callback, so the
    // page never has anything to fetch.
    resolver.reject(command_not_found(command));
    return;
  }
  auto admission = authority.resolve(command, origin);
  if (!admission) {
    resolver.reject(admission.error().message);
    return;
  }
  const auto route = commands_.find(command);
  if (route == commands_.end()) {
    const std::string_view key = std::string_view(command).substr(std::string_view("plugin:").size());
    const std::string_view service_name = key.substr(0, key.find('|'));
    if (find_service(service_name) == nullptr)
      resolver.reject(plugin_not_found(service_name));
    else
      resolver.reject(command_not_found(command));
    return;
  }
  Service* service = route->second.service;
  const Command* row = route->second.command;
  CommandContext context(handle(), std::move(message), std::move(resolver), std::move(*admission));
  if (row->on == RunOn::main_thread) {
    row->run(*service, context);
    return;
  }
  runtime_->spawn(
      [service, run = row->run, context = std::move(context)]() mutable { run(*service, context); });
}

}  // namespace veyra::detail
