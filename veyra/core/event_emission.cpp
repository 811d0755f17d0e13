// Events emitted by the application: to its native listeners and to the pages that listen.

#include "veyra/core/app_core.hpp"

namespace veyra::detail {

// Native listeners of `event` run here, on the calling thread, before any page hears of it; the
// pages' delivery is only queued for the main thread, and queuing it is what this returns.
Result<void> AppCore::emit_to(const EventTarget& target, std::string_view event, const Json& payload) {
  if (auto checked = check_event_name(event); !checked) return checked;
  if (loop_finished_) return fail(std::string(kLoopGone));
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(listeners_mutex_);
    auto [first, last] = listeners_.equal_range(event);
    // Listeners are copied under the lock and called after it is released, so a listener may
    // itself call listen without blocking on the non-recursive listeners_mutex_.
    for (auto it = first; it != last; ++it) matching.push_back(it->second);
  }
  for (const auto& listener : matching) listener(payload);
  // The name is copied into a std::string because the view may not outlive this call, and
  // shared_from_this keeps the core alive until the queued task runs.
  return on_main([self = shared_from_this(), target, event = std::string(event), payload] {
    self->deliver_to_pages(target, event, payload);
  });
}

void AppCore::deliver_to_pages(const EventTarget& target, std::string_view event, const Json& payload) {
  for (const auto& listener : page_listeners_.reached_by(event, target))
    if (page_is_current(listener.page))
      backend_->call_page_callback(listener.page.webview, listener.handler,
                                   event_message(event, listener.id, payload));
}

// Native listeners register at start: cold.
[[gnu::cold]] void AppCore::listen(std::string event, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(std::move(event), std::move(listener));
}

}  // namespace veyra::detail
