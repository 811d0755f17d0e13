#pragma once
// The handle through which every thread reaches the running application.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include "veyra/core/state_registry.hpp"
#include "veyra/core/webview_window.hpp"

namespace veyra {

class Runtime;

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
    if (value == nullptr)
      contract_violation("state() called before manage() for " + detail::type_name(typeid(T)));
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

using SetupHook = std::function<Result<void>(AppHandle&)>;

}  // namespace veyra
