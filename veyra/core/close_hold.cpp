// A window's close request held while the pages that listen for it decide.

#include "veyra/base/lines.hpp"
#include "veyra/core/app_core.hpp"

namespace veyra::detail {

namespace {

// One close request that pages are answering. Main thread only.
struct CloseHold {
  std::size_t waiting = 0;
  bool failed = false;
  bool decided = false;
};

// Holds the core weakly: a timer still waiting at the end keeps nothing alive.
asio::awaitable<void> close_after(std::weak_ptr<AppCore> weak, std::shared_ptr<CloseHold> hold,
                                  NativeId window, std::string label, std::chrono::milliseconds bound) {
  co_await Runtime::sleep(bound);
  auto core = weak.lock();
  if (!core) co_return;
  (void)core->on_main([core, hold, window, label] {
    if (hold->decided) return;
    hold->decided = true;
    if (!core->is_registered(window)) return;
    err_line("The pages of window `" + label + "` did not answer its close request in time: it closes");
    core->backend().window_action(window, WindowAction::destroy);
  });
}

}  // namespace

void AppCore::hold_close(NativeId window, const std::string& label,
                         const std::vector<PageListeners::Listener>& listeners) {
  auto hold = std::make_shared<CloseHold>();
  hold->waiting = listeners.size();
  const PageEvent request = page_event(window_event::CloseRequested{});
  for (const auto& listener : listeners) {
    backend_->await_page_callback(listener.page.webview, listener.handler,
                                  event_message(request.name, listener.id, request.payload),
                                  [self = shared_from_this(), hold, window](bool fulfilled) {
                                    if (!fulfilled) hold->failed = true;
                                    if (--hold->waiting > 0 || hold->decided) return;
                                    hold->decided = true;
                                    // A handler that fails cannot have meant to keep the window: it closes,
                                    // as it would have without the page. One that prevented the close has
                                    // left it open; one that allowed it has destroyed it already.
                                    if (hold->failed && self->is_registered(window))
                                      self->backend_->window_action(window, WindowAction::destroy);
                                  });
  }
  runtime_->spawn(close_after(weak_from_this(), hold, window, label, close_request_bound_));
}

}  // namespace veyra::detail
