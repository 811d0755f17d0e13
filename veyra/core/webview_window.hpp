#pragma once
// A window with its web view, as the application and its services reach it from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"
#include "veyra/core/backend.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra {

namespace detail {
class AppCore;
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
  // Main thread. Opens `menu` over the window, at `at` or at the pointer; fails while the window is
  // not shown (hidden or minimised).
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

}  // namespace veyra
