/*
 * Lists the default GDK display's monitors and finds the pointer, turning GDK's logical
 * coordinates into physical pixels by multiplying them by a monitor's integer scale factor.
 * display_monitors describes each monitor and moves the primary one to the front; pointer_position
 * scales by the monitor under the pointer. Without a default display, both return empty results.
 */
#include "veyra/backends/gtk/display.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace veyra::gtk {
namespace {

PhysicalPosition scaled(int x, int y, int scale) {
  return {x * scale, y * scale};
}
PhysicalSize scaled_size(int width, int height, int scale) {
  // Negative extents clamp to zero before the unsigned cast; a monitor 1280 wide at scale 2
  // reports 2560.
  return {static_cast<std::uint32_t>(std::max(0, width * scale)),
          static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Monitor describe(GdkMonitor* monitor, int index) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  Monitor out;
  // An absent or empty model falls back to the index, so the second monitor is named "monitor 1".
  out.name = model != nullptr && *model != '\0' ? model : "monitor " + std::to_string(index);
  out.scale_factor = scale;
  out.position = scaled(geometry.x, geometry.y, scale);
  out.size = scaled_size(geometry.width, geometry.height, scale);
  out.work_area = {scaled(work.x, work.y, scale), scaled_size(work.width, work.height, scale)};
  return out;
}

}  // namespace

Monitors display_monitors() {
  Monitors monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    // The primary goes to the front while the rest keep GDK's order; with no primary, null matches
    // none.
    if (monitor == primary)
      monitors.insert(monitors.begin(), describe(monitor, i));
    else
      monitors.push_back(describe(monitor, i));
  }
  return monitors;
}

PhysicalPosition pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // Off every monitor, scale 1 applies; at (100, 50) on a scale-2 monitor the result is (200,
  // 100).
  return scaled(x, y, monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1);
}

}  // namespace veyra::gtk
