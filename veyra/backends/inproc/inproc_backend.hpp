#pragma once
// A backend without a display, for tests: windows are records, the event loop is a queue served on
// the thread that calls run(). Tests inspect the records and simulate what a user or a page would do;
// the simulations are carried out on the main thread like real input.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "veyra/backends/inproc/inproc_desktop.hpp"
#include "veyra/core/backend.hpp"

namespace veyra {

class InprocBackend final : public Backend {
 public:
  // run() returns this when its deadline passes before an exit was requested.
  static constexpr int kTimedOut = -1000;

  // A page callback that native code ran (on the main thread, as a real engine demands): channel
  // items, events, answers that are not replies.
  struct PageCallback {
    std::uint32_t id = 0;
    Json value;
  };

  // A window as a window manager would keep it. `settings` holds its live switches, limits and
  // position; the rest is what happens to it.
  struct WindowRecord {
    NativeId id = 0;
    std::string label;
    std::string title;
    double width = 0;
    double height = 0;
    WindowSettings settings;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool destroyed = false;
    bool cursor_grab = false;
    bool cursor_visible = true;
    bool ignore_cursor_events = false;
    bool devtools_open = false;
    std::optional<WindowAction> attention;
    std::string cursor_icon = "default";
    std::optional<LogicalPosition> cursor_at;
    std::optional<std::vector<std::uint8_t>> icon;  // the last icon set by a command
    std::string url;                                // the address the web view shows
    std::vector<std::string> loads;                 // every address it was asked to load, the first included
    std::vector<std::string> scripts;               // scripts evaluated in its page
    std::vector<PageCallback> callbacks;            // page callbacks run, in order
    std::vector<std::string> init_scripts;
    std::optional<MenuEntries> menu;  // its own menu bar
    // Pop-up menus opened over it, with where they opened.
    std::vector<std::pair<MenuEntries, std::optional<MenuPosition>>> popups;
  };

  InprocBackend();
  ~InprocBackend() override;

  // --- for tests; every call may come from any thread ---
  void set_deadline(std::chrono::milliseconds deadline);
  // The live window of that label, else the last one that had it.
  std::optional<WindowRecord> window(std::string_view label) const;
  // What the loop did, in order: "create main", "show main", "destroy splash", "load splash <url>", ...
  std::vector<std::string> log() const;
  // The application's menu.
  MenuEntries menu() const;
  // Waits until `done` holds or `timeout` passes. `done` may call the inspection functions.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  // Runs `task` on the main thread and waits for it.
  void call_on_main(std::function<void()> task);

  // The display's monitors (one of 1920 x 1080 unless set) and the pointer's position on it.
  void set_display(Monitors monitors, PhysicalPosition cursor);
  // The page callbacks that the core waits for (await_page_callback), by window, in order.
  std::vector<std::uint32_t> awaited_callbacks(std::string_view label) const;
  // Settles the awaited callback `callback` of window `label` as the page's handler would, on the
  // main thread; false when there is none.
  bool settle_callback(std::string label, std::uint32_t callback, bool fulfilled);

  void simulate_close_request(std::string label);
  void simulate_resize(std::string label, double width, double height);
  void simulate_event(std::string label, WindowEvent event);
  // The user picks the item `id` in the menu that window `label` shows: its own menu bar, else the
  // application's, or its last pop-up menu when `in_popup`. A check item toggles; Close Window asks
  // the window to close. False when the window shows no such item.
  bool simulate_menu_item(std::string label, std::string id, bool in_popup = false);
  // A page in window `label` calls `command`. The page's address is the window's current one unless
  // `page_url` is given.
  // A link in the page of window `label` asks for a new browsing context.
  void simulate_new_window_link(std::string label, std::string target);
  std::future<InvokeResponse> simulate_call(std::string label, std::string command, InvokeBody body,
                                            std::optional<std::string> page_url = std::nullopt);
  // Main thread only: as simulate_call, carried out at once. Answers the response when the command
  // answered before returning, else none.
  std::optional<InvokeResponse> call_now(std::string_view label, std::string command, InvokeBody body);

  // --- Backend ---
  int run(BackendClient& client, std::function<void()> on_ready) override;
  void request_exit(int code) override;
  bool post(std::function<void()> task) override;
  bool on_main_thread() const override;
  void set_menu(const MenuEntries& menu) override;
  void set_window_menu(NativeId window, std::optional<MenuEntries> menu) override;
  bool popup_menu(NativeId window, const MenuEntries& menu, std::optional<MenuPosition> at) override;
  Result<NativeId> create_window(const WindowSpec& spec) override;
  std::optional<WindowState> window_state(NativeId window) override;
  void window_action(NativeId window, WindowAction action) override;
  Result<void> set_window_flag(NativeId window, WindowFlag flag, bool on) override;
  void set_window_extent(NativeId window, WindowExtent extent, std::optional<LogicalSize> size) override;
  void set_window_position(NativeId window, LogicalPosition position) override;
  void set_window_title(NativeId window, const std::string& title) override;
  void set_window_icon(NativeId window, const Icon& icon) override;
  Result<void> set_cursor_icon(NativeId window, const std::string& name) override;
  void set_cursor_position(NativeId window, LogicalPosition position) override;
  Monitors monitors() override;
  PhysicalPosition cursor_position() override;
  void load_url(NativeId webview, const Url& url) override;
  void evaluate_script(NativeId webview, const std::string& script) override;
  void call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) override;
  // Its test-facing calls may come from any thread.
  InprocDesktop& desktop() override { return desktop_; }
  void await_page_callback(NativeId webview, std::uint32_t callback, const Json& value,
                           std::function<void(bool fulfilled)> done) override;

 private:
  struct Awaited {
    NativeId window;
    std::uint32_t callback;
    std::function<void(bool)> done;
  };
  void destroy(NativeId window);
  // Raises a close request and closes the window unless a handler prevented it. Main thread.
  void request_close(NativeId window);
  WindowRecord* find(NativeId id);  // caller holds mutex_
  std::optional<NativeId> live_id(std::string_view label) const;
  void record(std::string entry);  // caller holds mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  bool finished_ = false;
  std::optional<std::chrono::milliseconds> deadline_;
  std::thread::id main_thread_;
  BackendClient* client_ = nullptr;
  std::vector<WindowRecord> windows_;
  std::vector<std::string> log_;
  MenuEntries menu_;
  NativeId next_id_ = 1;
  InprocDesktop desktop_{[this](std::function<void()> task) { return post(std::move(task)); }};
  Monitors monitors_;
  PhysicalPosition cursor_;
  std::vector<Awaited> awaited_;
};

}  // namespace veyra
