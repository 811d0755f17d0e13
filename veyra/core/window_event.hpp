/*
 * Defines the pixel geometry types, their JSON forms for pages, and the WindowEvent variant of the
 * events a window reports. CloseRequestApi keeps its flag behind a shared_ptr, so each copy of one
 * event's api sees a prevent_close made through any of them.
 */
#pragma once
// The events a window reports to its handlers, always on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/config/window_settings.hpp"

namespace veyra {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  // The coordinates are signed so that positions can be negative.
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// As pages read them: {width, height}, {x, y}, "light" / "dark".
inline void to_json(Json& json, const PhysicalSize& size) {
  json = {{"width", size.width}, {"height", size.height}};
}
inline void to_json(Json& json, const PhysicalPosition& position) {
  json = {{"x", position.x}, {"y", position.y}};
}
inline void to_json(Json& json, Theme theme) {
  // Any theme other than Dark is written as "light".
  json = theme == Theme::Dark ? "dark" : "light";
}

// Handed to close-request handlers; a handler that calls prevent_close() keeps the window open.
class CloseRequestApi {
 public:
  // Each new api starts with a fresh flag of its own, so separate close requests never share a
  // decision.
  CloseRequestApi() : prevented_(std::make_shared<bool>(false)) {}
  // This is const because the flag lives behind the pointer, so a handler given the event by const
  // reference can still keep the window open.
  void prevent_close() const { *prevented_ = true; }
  bool prevented() const { return *prevented_; }

 private:
  std::shared_ptr<bool> prevented_;
};

namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct CloseRequested {
  CloseRequestApi api;
};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize new_inner_size;
};
struct DragEnter {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragOver {
  PhysicalPosition position;
};
struct DragDrop {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragLeave {};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::DragEnter, window_event::DragOver, window_event::DragDrop,
                 window_event::DragLeave, window_event::ThemeChanged>;

}  // namespace veyra
