// Calls between the core and its pages. A page's call comes in here and goes, in this order, past the
// command authority, to its route, to its row's handler, which answers it; the core answers into the
// pages' callbacks from here too.

#include <algorithm>

#include "veyra/base/lines.hpp"
#include "veyra/core/app_core.hpp"
#include "veyra/core/command_table.hpp"

namespace veyra::detail {

namespace {

constexpr std::string_view kChannelFetch = "plugin:__VEYRA_CHANNEL__|fetch";

}  // namespace

void AppCore::on_page_call(NativeId webview, InvokeMessage message, InvokeResolver::Respond respond) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, webview, &WindowRecord::id);
    message.page = PageRef{webview, it == windows_.end() ? 0 : it->document};
  }
  InvokeResolver resolver(message.command, std::move(respond));
  dispatch(std::move(message), std::move(resolver));
}

void AppCore::dispatch(InvokeMessage message, InvokeResolver resolver) {
  const std::string& command = message.command;
  if (command == kChannelFetch) {
    // Never judged by the tables. Channel items reach the page whole through its callback, so the
    // page never has anything to fetch.
    resolver.reject(CommandRoutes::command_not_found(command));
    return;
  }
  // The application's own commands are judged by the tables only when they ask for it.
  Admission admission;
  const CommandAuthority& authority = context_.authority;
  if (command.starts_with(kServicePrefix) || authority.checks_client_commands()) {
    auto admitted =
        authority.resolve(command, CallOrigin{message.webview_label, message.window_label, message.page_url});
    if (!admitted) {
      resolver.reject(admitted.error().message);
      return;
    }
    admission = std::move(*admitted);
  }
  const CommandRoutes::Route* route = routes_.find(command);
  if (route == nullptr) {
    resolver.reject(routes_.not_found(command));
    return;
  }
  Service* service = route->service;
  const Command* row = route->row;
  CommandContext context(handle(), std::move(message), std::move(resolver), std::move(admission));
  if (row->on == RunOn::main_thread) {
    row->run(*service, context);
    return;
  }
  runtime_->spawn(
      [service, run = row->run, context = std::move(context)]() mutable { run(*service, context); });
}

Result<void> AppCore::call_page(const PageRef& page, std::uint32_t callback, Json value) {
  return on_main([self = shared_from_this(), page, callback, value = std::move(value)] {
    if (self->page_is_current(page)) self->backend_->call_page_callback(page.webview, callback, value);
  });
}
[[gnu::cold]] void AppCore::forget_pages_of(NativeId webview) {
  page_listeners_.remove_webview(webview);
  resources_.remove_webview(webview);
}

// A click on a link, not a page's call: cold, like forgetting a page that went.
[[gnu::cold]] void AppCore::on_new_window_link(NativeId webview, const Url& target,
                                               const CallOrigin& origin) {
  for (const auto& service : services_) {
    auto call = service->new_window_link(target);
    if (!call) continue;
    InvokeMessage message{std::move(call->command), std::move(call->args), std::string(origin.webview_label),
                          std::string(origin.window_label), origin.page_url};
    // Nobody waits for the answer; a refusal is worth a line, as the user clicked for something.
    on_page_call(webview, std::move(message), [target = target.str()](InvokeResponse response) {
      if (const auto* error = std::get_if<std::string>(&response.value))
        err_line("Did not open the link " + target + ": " + *error);
    });
    return;
  }
}

}  // namespace veyra::detail
