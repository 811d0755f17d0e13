#pragma once
// The seam between the framework and a windowing platform. The core decides what happens; a backend
// carries it out with real windows (GTK + WebKitGTK) or with records (the in-process test backend).
//
// Threads: run, create/destroy/show/... and every BackendClient call happen on the main thread;
// post and request_exit may be called from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"
#include "veyra/config/window_settings.hpp"
#include "veyra/core/context.hpp"
#include "veyra/core/desktop.hpp"
#include "veyra/core/invoke.hpp"
#include "veyra/core/menu.hpp"
#include "veyra/core/window_control.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra {

struct WindowSpec {
  const WindowSettings& settings;
  Url url;                                // the resolved first address
  std::vector<std::string> init_scripts;  // run at document start in every page, in order
  std::optional<Icon> icon;
};

// What a backend reports back to the core; always called on the main thread.
class BackendClient {
 public:
  virtual ~BackendClient() = default;
  // A window event. For CloseRequested the backend closes the window afterwards unless a handler
  // prevented it; closing raises Destroyed.
  virtual void on_window_event(NativeId window, const WindowEvent& event) = 0;
  // A command from a page. The backend fills in the calling web view and its current top-level
  // address itself; `respond` delivers the answer to that page and may be called from any thread.
  virtual void on_page_call(NativeId webview, InvokeMessage message, InvokeResolver::Respond respond) = 0;
  // The web view committed a navigation to another document (a reload included): the callbacks that
  // the old page registered are gone with it.
  virtual void on_new_document(NativeId webview) = 0;
  // A link in a page asked for a new browsing context. The backend opens no window for it; the
  // services may take it. `origin` is the calling page as for a page call.
  virtual void on_new_window_link(NativeId webview, const Url& target, const CallOrigin& origin) = 0;
  // An item of a menu that the backend shows was activated, in `window` (0 when no window shows the
  // menu). The backend has already carried out a standard item's own action, except Quit, which ends
  // the application and is the core's.
  virtual void on_menu_item(NativeId window, const std::string& id, std::optional<StandardItem> action) = 0;
  // A file under the local origin, for a request of "veyra://localhost/<path>".
  virtual std::optional<std::span<const std::uint8_t>> local_asset(std::string_view path) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // A broken contract (contract_violation) unless called on the main thread: a window operation from
  // another thread would corrupt the platform's state long before anything showed it.
  void require_main_thread(std::string_view operation) const;

  // Runs the event loop on the calling thread, which becomes the main thread. Calls `on_ready` once
  // when the loop is ready, then serves until an exit is requested, and returns its code.
  virtual int run(BackendClient& client, std::function<void()> on_ready) = 0;
  // Any thread. Ends the loop after the work in hand.
  virtual void request_exit(int code) = 0;
  // Any thread. Queues `task` for the main thread, after the work in hand there, in order. False
  // once the loop no longer runs; the task is then dropped.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // The application's menu: every window without a menu of its own shows it (empty: none).
  virtual void set_menu(const MenuEntries& menu) = 0;
  // The window's own menu, in place of the application's; none gives it the application's again.
  virtual void set_window_menu(NativeId window, std::optional<MenuEntries> menu) = 0;
  // Opens `menu` over the window at `at`, or at the pointer. False, and nothing opens, while the
  // window is not shown (hidden or minimised).
  virtual bool popup_menu(NativeId window, const MenuEntries& menu, std::optional<MenuPosition> at) = 0;
  virtual Result<NativeId> create_window(const WindowSpec& spec) = 0;

  // The window interface (window_control.hpp). The core calls these only for a window that exists.
  virtual std::optional<WindowState> window_state(NativeId window) = 0;
  virtual void window_action(NativeId window, WindowAction action) = 0;
  // Fails when the platform cannot carry the flag out.
  virtual Result<void> set_window_flag(NativeId window, WindowFlag flag, bool on) = 0;
  // Logical pixels; none clears a minimum or a maximum.
  virtual void set_window_extent(NativeId window, WindowExtent extent, std::optional<LogicalSize> size) = 0;
  virtual void set_window_position(NativeId window, LogicalPosition position) = 0;
  virtual void set_window_title(NativeId window, const std::string& title) = 0;
  virtual void set_window_icon(NativeId window, const Icon& icon) = 0;
  // `name` is a CSS cursor name ("pointer", "ew-resize", ...); fails for one the platform lacks.
  virtual Result<void> set_cursor_icon(NativeId window, const std::string& name) = 0;
  // Relative to the window's content area, in logical pixels.
  virtual void set_cursor_position(NativeId window, LogicalPosition position) = 0;
  virtual Monitors monitors() = 0;
  virtual PhysicalPosition cursor_position() = 0;

  virtual void load_url(NativeId webview, const Url& url) = 0;
  virtual void evaluate_script(NativeId webview, const std::string& script) = 0;
  // Runs the callback that the page registered under `callback` with `value`. A page that has no such
  // callback (any more) ignores it.
  virtual void call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) = 0;
  // Dialogs and desktop-wide keys; main thread only, like windows.
  virtual Desktop& desktop() = 0;
  // As call_page_callback, and calls `done` on the main thread once what the callback returned has
  // settled: true when it fulfilled, false when it threw, was rejected or found no callback. A page
  // that goes away first may leave `done` uncalled.
  virtual void await_page_callback(NativeId webview, std::uint32_t callback, const Json& value,
                                   std::function<void(bool fulfilled)> done) = 0;
};

}  // namespace veyra
