/*
 * Gives AppHandle its behaviour by passing each call on to the shared AppCore, which owns the
 * state registry, windows, listeners, menus and backend. Questions for the display go through
 * ask_backend. On the main thread it asks the backend directly. From any other thread it queues
 * the question for the main thread and blocks on a promise until the answer comes back. Calls that
 * are for the main thread only check the thread through the backend before they act.
 */
#include "veyra/core/app_handle.hpp"

#include <future>

#include "veyra/core/app_core.hpp"

namespace veyra {

// What a page's call needs of the application is on a call's path; the rest here (windows, menus,
// monitors, the loop's end) is cold, built for size.

void* AppHandle::find_state(const std::type_info& type) const {
  // Null when no value of the type was managed; state<T> turns that into a contract violation,
  // while try_state<T> hands the null back.
  return core_->state().find(type);
}
std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  return core_->find_window(label);
}
[[gnu::cold]] std::vector<std::string> AppHandle::window_labels() const {
  return core_->window_labels();
}
[[gnu::cold]] Result<WebviewWindow> AppHandle::create_window(const WindowSettings& settings) const {
  return core_->create_window(settings);
}

namespace {
// Asks the backend on the main thread; another thread waits for it.
template <class T>
Result<T> ask_backend(detail::AppCore& core, std::function<T(Backend&)> question) {
  if (core.loop_finished()) return fail("the event loop is no longer running");
  // Answered directly here, because queuing from the main thread and then waiting would block the
  // very loop that has to run the question.
  if (core.backend().on_main_thread()) return question(core.backend());
  // The promise is shared into the queued task. If that task is dropped unrun when the loop ends,
  // the promise is destroyed unset and future.get() throws a broken-promise future_error, which is
  // caught below.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto queued = core.queue([&core, answer = std::move(answer), question = std::move(question)] {
    answer->set_value(question(core.backend()));
  });
  if (!queued) return std::unexpected(queued.error());
  try {
    // Blocks the calling thread until the main thread has run the question and set the answer.
    return future.get();
  } catch (const std::future_error&) {
    return fail("the event loop ended before the display answered");
  }
}
}  // namespace

[[gnu::cold]] Result<Monitors> AppHandle::monitors() const {
  return ask_backend<Monitors>(*core_, [](Backend& b) { return b.monitors(); });
}
[[gnu::cold]] Result<PhysicalPosition> AppHandle::cursor_position() const {
  return ask_backend<PhysicalPosition>(*core_, [](Backend& b) { return b.cursor_position(); });
}
const AppSettings& AppHandle::config() const {
  return core_->context().config;
}
const PackageIdentity& AppHandle::package_info() const {
  return core_->context().package_info;
}
const std::optional<Icon>& AppHandle::default_window_icon() const {
  return core_->context().default_window_icon;
}
Runtime& AppHandle::runtime() const {
  return core_->runtime();
}
Desktop& AppHandle::desktop() const {
  core_->backend().require_main_thread("desktop");
  return core_->backend().desktop();
}
Result<void> AppHandle::emit(std::string_view event, const Json& payload) const {
  // emit is emit_to with a target that every page meets.
  return core_->emit_to(EventTarget::any(), event, payload);
}
Result<void> AppHandle::emit_to(const EventTarget& target, std::string_view event,
                                const Json& payload) const {
  return core_->emit_to(target, event, payload);
}
PageListeners& AppHandle::page_listeners() const {
  return core_->page_listeners();
}
ResourceTable& AppHandle::resources() const {
  return core_->resources();
}
[[gnu::cold]] void AppHandle::listen(std::string event, EventListener listener) const {
  core_->listen(std::move(event), std::move(listener));
}
[[gnu::cold]] Result<void> AppHandle::set_menu(MenuEntries menu) const {
  core_->backend().require_main_thread("set_menu");
  core_->backend().set_menu(menu);
  // Once the backend call is reached the result is always success; the main-thread check above is
  // the only gate.
  return {};
}
[[gnu::cold]] void AppHandle::on_menu_event(MenuEventHandler handler) const {
  core_->on_menu_event(std::move(handler));
}
[[gnu::cold]] void AppHandle::exit(int code) const {
  core_->exit(code);
}
[[gnu::cold]] void AppHandle::later_launch(const std::vector<std::string>& args) const {
  core_->later_launch(args);
}
[[gnu::cold]] void AppHandle::restart() const {
  core_->restart();
}
bool AppHandle::on_main_thread() const {
  return core_->backend().on_main_thread();
}
Result<void> AppHandle::run_on_main_thread(std::function<void()> task) const {
  return core_->on_main(std::move(task));
}

}  // namespace veyra
