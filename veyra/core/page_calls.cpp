// Calls between the core and its pages: the calls pages make, and the callbacks the core answers into.

#include <algorithm>

#include "veyra/base/lines.hpp"
#include "veyra/core/app_core.hpp"

namespace veyra::detail {

void AppCore::on_page_call(NativeId webview, InvokeMessage message, InvokeResolver::Respond respond) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, webview, &WindowRecord::id);
    message.page = PageRef{webview, it == windows_.end() ? 0 : it->document};
  }
  InvokeResolver resolver(message.command, std::move(respond));
  dispatch(std::move(message), std::move(resolver));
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
