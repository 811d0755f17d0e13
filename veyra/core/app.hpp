#pragma once
// Building and running an application, and the handle through which every thread reaches it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/core/backend.hpp"
#include "veyra/core/context.hpp"
#include "veyra/core/events.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/core/invoke.hpp"
#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra {

class Runtime;

namespace detail {
class AppCore;

// Managed values by type. Each type can be managed once.
class StateRegistry {
 public:
  // False when a value of this type is already managed.
  bool insert(std::type_index type, std::shared_ptr<void> value);
  void* find(std::type_index type) const;

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> values_;
};

// The readable name of a type, for messages.
std::string type_name(const std::type_info& type);
}  // namespace detail

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// A window with a web view of the same label. The handle stays valid after the window is gone; its
// operations then fail.
class WebviewWindow {
 public:
  const std::string& label() const { return label_; }

  // From the main thread these happen at once; from another thread they are queued for it. They fail
  // only when the request cannot be delivered (the event loop no longer runs).
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> navigate(const Url& url) const;
  Result<void> eval(std::string script) const;
  // Always queued: the window closes after the work in hand, without a close request.
  Result<void> destroy() const;
  // Closes the window as its close button does: a close request comes first.
  Result<void> close() const;
  // Answered by the main thread; the calling thread waits. Fails when the window went away first or
  // the event loop no longer runs.
  Result<bool> is_visible() const;

  // The window interface (window_control.hpp) with the core's rules: focus leaves a hidden or
  // minimised window as it is. Carried out on the main thread; another thread waits for it. Fail when
  // the window went away first, the event loop no longer runs, or the platform cannot do it.
  Result<WindowState> state() const;
  Result<void> act(WindowAction action) const;
  Result<void> set_flag(WindowFlag flag, bool on) const;
  Result<void> set_extent(WindowExtent extent, std::optional<LogicalSize> size) const;
  Result<void> set_position(LogicalPosition position) const;
  Result<void> set_title(std::string title) const;
  Result<void> set_icon(Icon icon) const;
  Result<void> set_cursor_icon(std::string name) const;
  Result<void> set_cursor_position(LogicalPosition position) const;

  // Main thread. The window's own menu bar, or the application's again when none.
  Result<void> set_menu(std::optional<MenuEntries> menu) const;
  // Main thread. Opens `menu` over the window, at `at` or at the pointer.
  Result<void> popup_menu(MenuEntries menu, std::optional<MenuPosition> at) const;
  // Called on the main thread for each event of this window until it is gone.
  void on_window_event(WindowEventHandler handler) const;

 private:
  friend class detail::AppCore;
  WebviewWindow(std::shared_ptr<detail::AppCore> core, std::string label, NativeId id)
      : core_(std::move(core)), label_(std::move(label)), id_(id) {}
  template <class T>
  Result<T> ask(std::function<Result<T>(Backend&, NativeId)> operation) const;
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
  NativeId id_;
};

using EventListener = std::function<void(const Json& payload)>;
class AppHandle;
// An item of a shown menu was activated: the item's id, and the label of the window that showed it
// (empty when none did).
using MenuEventHandler =
    std::function<void(const AppHandle& app, std::string_view window_label, const std::string& id)>;

// Cheap to copy; usable from any thread.
class AppHandle {
 public:
  template <class T>
  T& state() const {
    auto* value = static_cast<T*>(find_state(typeid(T)));
    if (value == nullptr) fatal("state() called before manage() for " + detail::type_name(typeid(T)));
    return *value;
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }

  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  // Main thread. Creates a window with its web view as the configured ones are made: the page scripts
  // and the bridge, the grant tables by its label, its events. Fails for a label already in use, an
  // address that cannot be resolved, or a window the platform cannot make.
  Result<WebviewWindow> create_window(const WindowSettings& settings) const;
  // The display's monitors, the primary one first, and the pointer's position on the screen; answered
  // by the main thread as WebviewWindow::state is.
  Result<Monitors> monitors() const;
  Result<PhysicalPosition> cursor_position() const;

  const AppSettings& config() const;
  const PackageIdentity& package_info() const;
  const std::optional<Icon>& default_window_icon() const;
  Runtime& runtime() const;

  // Sends `event` with `payload` to the listeners of every page and to every native listener. Page
  // listeners get it on the main thread; the call may come from any thread.
  Result<void> emit(std::string_view event, const Json& payload) const;
  // As emit, for the page listeners whose target meets `target` (see `reaches`).
  Result<void> emit_to(const EventTarget& target, std::string_view event, const Json& payload) const;
  // A native listener of `event`; called on the emitting thread.
  void listen(std::string event, EventListener listener) const;

  // Main thread. The application's menu, shown by every window without a menu of its own.
  Result<void> set_menu(MenuEntries menu) const;
  // Called on the main thread for every activated item of a shown menu that is not a standard item.
  void on_menu_event(MenuEventHandler handler) const;

  // The listeners that pages registered, and the objects that pages hold by resource id.
  PageListeners& page_listeners() const;
  ResourceTable& resources() const;

  // Ends the event loop; the process then ends with `code`. When the loop no longer runs, the exit
  // handling runs here and the process ends at once.
  void exit(int code) const;

  // Hands the arguments of a later launch (program path first) to every service, in registration
  // order. The single-instance service calls it for each launch that it hears.
  void later_launch(const std::vector<std::string>& args) const;
  // Ends the event loop as exit(0) does; once the exit handling has run, the process starts the
  // program it was started from again, in its place, with the same arguments.
  void restart() const;

  bool on_main_thread() const;
  // The backend's dialogs and desktop-wide keys. Main thread only.
  Desktop& desktop() const;
  // Runs `task` on the main thread: at once there, queued from elsewhere.
  Result<void> run_on_main_thread(std::function<void()> task) const;

 private:
  friend class detail::AppCore;
  friend class App;
  friend class Channel;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  void* find_state(const std::type_info& type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// Takes the application's own (bare) commands; false hands the call back, to be refused as not found.
using CommandHandler = std::function<bool(AppHandle&, Invoke)>;
using SetupHook = std::function<Result<void>(AppHandle&)>;

class App {
 public:
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop on this thread and ends the process with the code of the exit request.
  [[noreturn]] void run();
  // As run, but hands the code back after the exit handling instead of ending the process; the
  // application's tasks end with the loop, and what they held is let go. A restart request is not
  // carried out.
  int run_return();

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);
  // The backend is made while the application is built, after the services' launch step: a launch
  // that ends there never opens a display.
  explicit Builder(BackendFactory make_backend);
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Service> service);
  // Manages one value of type T, reached later through AppHandle::state<T>(). Managing a second
  // value of the same type is fatal.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    if (!state_.insert(typeid(T), std::make_shared<T>(std::forward<Args>(args)...)))
      fatal("state for type '" + detail::type_name(typeid(T)) + "' is already being managed");
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& enable_default_menu(bool enabled);
  Builder& worker_threads(std::size_t count);
  // How long the pages that listen for a window's close request may take to answer it before the
  // window closes anyway (10 s unless set).
  Builder& close_request_bound(std::chrono::milliseconds bound);

  // Runs the services' launch step, makes the backend, creates the runtime, installs the menu and
  // initialises the services in registration order; each step stops at the first service that fails.
  Result<App> build(AppContext context);

 private:
  std::unique_ptr<Backend> backend_;
  BackendFactory make_backend_;
  std::vector<std::unique_ptr<Service>> services_;
  detail::StateRegistry state_;
  CommandHandler handler_;
  SetupHook setup_;
  bool default_menu_ = true;
  std::size_t workers_ = 0;
  std::chrono::milliseconds close_request_bound_{10'000};
};

}  // namespace veyra
