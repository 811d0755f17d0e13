#pragma once
// The small window interface that every backend carries out: one state snapshot, flags, actions,
// geometry, monitors and the cursor. Operations are chosen by enums that each backend switches over
// without a default, so a backend that lacks a new case does not build. What an operation means for
// the user (a hidden window does not come forward, which window a drag means) is decided once, in the
// core, before the backend is asked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veyra/config/window_settings.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra {

// Everything a page may ask about one window, read at once. Positions and sizes in physical pixels.
struct WindowState {
  std::string title;
  PhysicalPosition inner_position;  // of the content area, on the screen
  PhysicalPosition outer_position;  // of the frame
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  Theme theme = Theme::Light;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  bool devtools_open = false;
  bool operator==(const WindowState&) const = default;
};

// Switches a window has, set to on or off.
enum class WindowFlag {
  resizable,
  maximizable,
  minimizable,
  closable,
  decorations,
  always_on_top,
  fullscreen,
  skip_taskbar,
  content_protected,
  cursor_grab,
  cursor_visible,
  ignore_cursor_events,
};

// What can be done to a window without a value.
enum class WindowAction {
  show,
  hide,
  // Brings the window to the front and gives it the input focus; the core asks only for a window that
  // is visible and not minimised.
  focus,
  maximize,
  unmaximize,
  minimize,
  unminimize,
  center,
  // As the window's close button: a close request first (see BackendClient::on_window_event).
  request_close,
  // Closes without a close request.
  destroy,
  // Moves the window with the pointer, whose button is held, until it is released.
  start_dragging,
  attention_informational,
  attention_critical,
  attention_none,
  // Of the window's web view.
  print,
  toggle_devtools,
};

// A size of a window that can be set; min_size and max_size may be cleared.
enum class WindowExtent { size, min_size, max_size };

struct WorkArea {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const WorkArea&) const = default;
};

struct Monitor {
  std::string name;
  double scale_factor = 1.0;
  PhysicalPosition position;
  PhysicalSize size;
  WorkArea work_area;
  bool operator==(const Monitor&) const = default;

  bool contains(PhysicalPosition point) const {
    return point.x >= position.x && point.y >= position.y &&
           point.x < position.x + static_cast<std::int64_t>(size.width) &&
           point.y < position.y + static_cast<std::int64_t>(size.height);
  }
};

// As pages read it: {name, scaleFactor, position, size, workArea: {position, size}}.
inline void to_json(Json& json, const Monitor& monitor) {
  json = {{"name", monitor.name},
          {"scaleFactor", monitor.scale_factor},
          {"position", monitor.position},
          {"size", monitor.size},
          {"workArea", {{"position", monitor.work_area.position}, {"size", monitor.work_area.size}}}};
}

// The monitors of the display, the primary one first.
using Monitors = std::vector<Monitor>;

}  // namespace veyra
