/*
 * Carries out WebviewWindow operations through the shared AppCore. The calls that need no answer
 * wrap their backend step in if_registered and hand it to on_main, or to queue for destroy. Calls
 * that must answer go through ask, which runs the step at once on the main thread, or queues it
 * and blocks on a future. The menu calls demand the main thread and check registration directly.
 */
#include "veyra/core/webview_window.hpp"

#include <future>

#include "veyra/core/app_core.hpp"
#include "veyra/core/window_geometry.hpp"

namespace veyra {

namespace {
// The task owns a shared_ptr to the core, so the core lives until the task runs. Registration is
// checked when the task runs, not when it is made, so a window destroyed in between is skipped
// silently.
template <class Op>
std::function<void()> if_registered(std::shared_ptr<detail::AppCore> core, NativeId id, Op op) {
  return [core = std::move(core), id, op = std::move(op)] {
    if (core->is_registered(id)) op(core->backend(), id);
  };
}
}  // namespace

Result<void> WebviewWindow::show() const {
  return core_->on_main(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::show); }));
}
Result<void> WebviewWindow::hide() const {
  return core_->on_main(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::hide); }));
}
Result<void> WebviewWindow::set_focus() const {
  // Focus goes through act, so the rule that leaves hidden or minimised windows alone applies. The
  // task already runs on the main thread, so act answers inline, and its result is dropped.
  return core_->on_main(
      if_registered(core_, id_, [self = *this](Backend&, NativeId) { (void)self.act(WindowAction::focus); }));
}
Result<void> WebviewWindow::navigate(const Url& url) const {
  return core_->on_main(if_registered(core_, id_, [url](Backend& b, NativeId id) { b.load_url(id, url); }));
}
Result<void> WebviewWindow::eval(std::string script) const {
  return core_->on_main(if_registered(
      core_, id_, [script = std::move(script)](Backend& b, NativeId id) { b.evaluate_script(id, script); }));
}
Result<void> WebviewWindow::destroy() const {
  // queue is used even from the main thread.
  return core_->queue(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::destroy); }));
}
Result<void> WebviewWindow::close() const {
  return core_->on_main(if_registered(
      core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::request_close); }));
}

Result<void> WebviewWindow::set_menu(std::optional<MenuEntries> menu) const {
  // Nothing is queued here: the menu is set directly, so the caller must already be on the main
  // thread.
  core_->backend().require_main_thread("set_menu");
  if (!core_->is_registered(id_)) return fail("window `" + label_ + "` no longer exists");
  core_->backend().set_window_menu(id_, std::move(menu));
  return {};
}
Result<void> WebviewWindow::popup_menu(MenuEntries menu, std::optional<MenuPosition> at) const {
  core_->backend().require_main_thread("popup_menu");
  if (!core_->is_registered(id_)) return fail("window `" + label_ + "` no longer exists");
  // A false answer from the backend is reported as the window not being shown.
  if (!core_->backend().popup_menu(id_, menu, at))
    return fail("window `" + label_ + "` is not shown: a menu pops up only over a shown window");
  return {};
}

// Runs `operation` with the backend on the main thread and answers what it answers; another thread
// waits for it.
template <class T>
Result<T> WebviewWindow::ask(std::function<Result<T>(Backend&, NativeId)> operation) const {
  const std::string gone = "window `" + label_ + "` no longer exists";
  auto run = [core = core_, id = id_, gone, operation = std::move(operation)]() -> Result<T> {
    // Registration is checked inside run, so it still holds at the moment the backend is called on
    // the main thread.
    if (!core->is_registered(id)) return fail(gone);
    return operation(core->backend(), id);
  };
  // An ended loop is refused before either path is taken.
  if (core_->loop_finished()) return fail("the event loop is no longer running");
  // On the main thread the work runs inline, because queueing and then waiting there would block
  // the very thread that must run the task.
  if (core_->backend().on_main_thread()) return run();
  auto answer = std::make_shared<std::promise<Result<T>>>();
  auto future = answer->get_future();
  // The task alone owns the promise: dropped unrun when the loop ends, it breaks it, and the wait ends.
  auto queued =
      core_->queue([answer = std::move(answer), run = std::move(run)] { answer->set_value(run()); });
  if (!queued) return std::unexpected(queued.error());
  try {
    return future.get();
  } catch (const std::future_error&) {
    // future.get throws std::future_error when the promise is destroyed without a value.
    return fail("the event loop ended before window `" + label_ + "` answered");
  }
}

Result<bool> WebviewWindow::is_visible() const {
  // Visibility is read from a full state snapshot, so it costs the same main-thread round trip as
  // state().
  auto state = this->state();
  if (!state) return std::unexpected(state.error());
  return state->visible;
}

Result<WindowState> WebviewWindow::state() const {
  return ask<WindowState>([label = label_](Backend& b, NativeId id) -> Result<WindowState> {
    auto state = b.window_state(id);
    // A null answer from window_state means the backend no longer knows the window.
    if (!state) return fail("window `" + label + "` no longer exists");
    return *state;
  });
}

Result<void> WebviewWindow::act(WindowAction action) const {
  return ask<void>([action](Backend& b, NativeId id) -> Result<void> {
    if (action == WindowAction::focus) {
      // As on any desktop: a hidden or minimised window is not brought forward by a focus request;
      // doing so would show or restore it.
      const auto state = b.window_state(id);
      // A state that cannot be read counts as hidden, so the focus request is dropped and still
      // reports success.
      if (!state || !state->visible || state->minimized) return {};
    }
    b.window_action(id, action);
    return {};
  });
}

Result<void> WebviewWindow::set_flag(WindowFlag flag, bool on) const {
  return ask<void>([flag, on](Backend& b, NativeId id) { return b.set_window_flag(id, flag, on); });
}
namespace {
double scale_factor_of(Backend& backend, NativeId id) {
  const auto state = backend.window_state(id);
  // Without a readable state, a scale of 1.0 is assumed, so the checks treat logical and physical
  // units as equal.
  return state ? state->scale_factor : 1.0;
}
}  // namespace

Result<void> WebviewWindow::set_extent(WindowExtent extent, std::optional<LogicalSize> size) const {
  return ask<void>([extent, size](Backend& b, NativeId id) -> Result<void> {
    // The extent is checked against the window's current scale before the backend is called. A
    // refused extent returns its error unchanged, and nothing is set.
    if (auto checked = check_window_extent(extent, size, scale_factor_of(b, id)); !checked) return checked;
    b.set_window_extent(id, extent, size);
    return {};
  });
}
Result<void> WebviewWindow::set_position(LogicalPosition position) const {
  return ask<void>([position](Backend& b, NativeId id) -> Result<void> {
    if (auto checked = check_window_position(position, scale_factor_of(b, id)); !checked) return checked;
    b.set_window_position(id, position);
    return {};
  });
}
Result<void> WebviewWindow::set_title(std::string title) const {
  return ask<void>([title = std::move(title)](Backend& b, NativeId id) -> Result<void> {
    b.set_window_title(id, title);
    return {};
  });
}
Result<void> WebviewWindow::set_icon(Icon icon) const {
  return ask<void>([icon](Backend& b, NativeId id) -> Result<void> {
    b.set_window_icon(id, icon);
    return {};
  });
}
Result<void> WebviewWindow::set_cursor_icon(std::string name) const {
  // The backend's own result is passed straight back to the caller.
  return ask<void>([name = std::move(name)](Backend& b, NativeId id) { return b.set_cursor_icon(id, name); });
}
Result<void> WebviewWindow::set_cursor_position(LogicalPosition position) const {
  return ask<void>([position](Backend& b, NativeId id) -> Result<void> {
    if (auto checked = check_window_position(position, scale_factor_of(b, id)); !checked) return checked;
    b.set_cursor_position(id, position);
    return {};
  });
}

void WebviewWindow::on_window_event(WindowEventHandler handler) const {
  // The handler is stored on the core under the native id; no check is made here that the window
  // still exists.
  core_->add_window_handler(id_, std::move(handler));
}

}  // namespace veyra
