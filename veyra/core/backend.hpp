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
  // A file under the local origin, for a request of "veyra://localhost/<path>".
  virtual std::optional<std::span<const std::uint8_t>> local_asset(std::string_view path) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Ends the process with a fatal failure unless called on the main thread: a window operation from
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

  virtual void set_menu(const Menu& menu) = 0;
  virtual Result<NativeId> create_window(const WindowSpec& spec) = 0;
  // Closes the window without a close request; raises Destroyed.
  virtual void destroy_window(NativeId window) = 0;
  // Asks the window to close as its close button does: raises CloseRequested first.
  virtual void close_window(NativeId window) = 0;
  virtual void show_window(NativeId window) = 0;
  virtual void hide_window(NativeId window) = 0;
  virtual void focus_window(NativeId window) = 0;
  virtual bool is_window_visible(NativeId window) = 0;
  virtual void load_url(NativeId webview, const Url& url) = 0;
  virtual void evaluate_script(NativeId webview, const std::string& script) = 0;
  // Runs the callback that the page registered under `callback` with `value`. A page that has no such
  // callback (any more) ignores it.
  virtual void call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) = 0;
  // Dialogs and desktop-wide keys; main thread only, like windows.
  virtual Desktop& desktop() = 0;
};

}  // namespace veyra
