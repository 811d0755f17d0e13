#pragma once
// The application's shared core. Internal to the framework: clients use AppHandle and WebviewWindow.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "veyra/core/app_handle.hpp"
#include "veyra/core/command_routes.hpp"
#include "veyra/core/events.hpp"
#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"
#include "veyra/core/state_registry.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra::detail {

// Why a request for the main thread fails once the loop has ended.
inline constexpr std::string_view kLoopGone = "the event loop is no longer running";

class AppCore final : public BackendClient, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(std::unique_ptr<Backend> backend, AppContext context,
          std::vector<std::unique_ptr<Service>> services, StateRegistry state,
          std::span<const Command> app_commands, SetupHook setup, std::size_t workers,
          std::chrono::milliseconds close_request_bound);
  ~AppCore() override;

  Result<void> initialize_services(bool with_default_menu);
  // The loop's exit code, after the exit handling. Fails when the start did not complete (a configured
  // window that could not be made, the set-up hook's error): the loop then ends at once, and neither
  // the exit handling nor anything after it runs, as the process is to end.
  Result<int> run_loop();
  void run_exit_handling();
  // After the loop: waits for the running tasks, then lets go of everything that may hold a handle to
  // the application (waiting tasks and timers, window handlers, listeners, the pages' resources).
  void release_what_holds_the_app();

  AppHandle handle() { return AppHandle(shared_from_this()); }
  Backend& backend() { return *backend_; }
  Runtime& runtime() { return *runtime_; }
  const AppContext& context() const { return context_; }
  StateRegistry& state() { return state_; }

  std::optional<WebviewWindow> find_window(std::string_view label);
  // Main thread.
  Result<WebviewWindow> create_window(const WindowSettings& settings);
  std::vector<std::string> window_labels();
  bool is_registered(NativeId id);
  void add_window_handler(NativeId id, WindowEventHandler handler);

  // Main thread at once, else queued. Error when the request cannot be delivered.
  Result<void> on_main(std::function<void()> task);
  Result<void> queue(std::function<void()> task);
  bool loop_finished() const { return loop_finished_; }

  // Native listeners are called on the calling thread, page listeners on the main thread.
  Result<void> emit_to(const EventTarget& target, std::string_view event, const Json& payload);
  void listen(std::string event, EventListener listener);
  PageListeners& page_listeners() { return page_listeners_; }
  ResourceTable& resources() { return resources_; }

  // Whether `page` is still the document that its web view shows.
  bool page_is_current(const PageRef& page);
  // Runs the page's callback on the main thread, unless the page has gone by then. Error when the
  // request cannot be delivered.
  Result<void> call_page(const PageRef& page, std::uint32_t callback, Json value);
  void exit(int code);
  void later_launch(const std::vector<std::string>& args);
  void restart();
  bool restart_requested() const { return restart_requested_; }
  // Starts the program again in this process; returns only when that fails.
  Error relaunch();

  // BackendClient
  void on_window_event(NativeId window, const WindowEvent& event) override;
  void on_page_call(NativeId webview, InvokeMessage message, InvokeResolver::Respond respond) override;
  void on_new_document(NativeId webview) override;
  void on_new_window_link(NativeId webview, const Url& target, const CallOrigin& origin) override;
  std::optional<std::span<const std::uint8_t>> local_asset(std::string_view path) override;
  void on_menu_item(NativeId window, const std::string& id, std::optional<StandardItem> action) override;

  void on_menu_event(MenuEventHandler handler);

 private:
  struct WindowRecord {
    std::string label;
    NativeId id;
    // Shared, so that a handler called outside the lock keeps its own state from call to call.
    std::vector<std::shared_ptr<WindowEventHandler>> handlers;
    std::uint64_t document = 0;  // the web view's current page
  };

  void on_loop_ready();
  // The configured windows, then the set-up hook; stops at the first that fails.
  Result<void> start();
  // Main thread. The pages that listen for the window's close request decide it: the window stays
  // unless one of their handlers fails, or they have not all finished within the bound.
  void hold_close(NativeId window, const std::string& label,
                  const std::vector<PageListeners::Listener>& listeners);
  // A page's call, from the authority's check to its row's handler.
  void dispatch(InvokeMessage message, InvokeResolver resolver);
  // Main thread.
  void deliver_to_pages(const EventTarget& target, std::string_view event, const Json& payload);
  void forget_pages_of(NativeId webview);

  std::unique_ptr<Backend> backend_;
  AppContext context_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<std::unique_ptr<Service>> services_;
  StateRegistry state_;
  CommandRoutes routes_;  // points into services_, so is made after them
  SetupHook setup_;
  std::chrono::milliseconds close_request_bound_;
  // Every page's scripts, in order: the services' and then the context's. Made when the loop is ready.
  std::vector<std::string> page_scripts_;

  std::mutex windows_mutex_;
  std::vector<WindowRecord> windows_;
  std::uint64_t next_document_ = 1;

  PageListeners page_listeners_;
  ResourceTable resources_;

  std::mutex listeners_mutex_;
  std::multimap<std::string, EventListener, std::less<>> listeners_;

  // Main thread only, as menus are.
  std::vector<MenuEventHandler> menu_handlers_;

  std::optional<Error> start_failure_;  // main thread
  std::atomic<bool> loop_finished_{false};
  std::atomic<bool> restart_requested_{false};
  // Read at start: once an update has replaced the program's file, the system names the old one.
  Result<std::filesystem::path> executable_;
  std::once_flag exit_handling_;
};

}  // namespace veyra::detail
