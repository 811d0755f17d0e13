#pragma once
// The sizes and positions a window can be given. Native windows carry them as 16-bit numbers (an X
// window is at most 32767 pixels wide, at 32767 pixels from the origin), so a larger one is refused
// here, once for every backend, with an error that says which value is out of range.

#include <optional>

#include "veyra/base/result.hpp"
#include "veyra/config/window_settings.hpp"
#include "veyra/core/window_control.hpp"

namespace veyra {

inline constexpr double kMaxWindowPixels = 32767;
inline constexpr double kMinWindowPosition = -32768;

// Each size and limit from 0 to kMaxWindowPixels wide and high, in physical pixels at `scale_factor`.
Result<void> check_window_extent(WindowExtent extent, const std::optional<LogicalSize>& size,
                                 double scale_factor);
// Each coordinate from kMinWindowPosition to kMaxWindowPixels, in physical pixels.
Result<void> check_window_position(LogicalPosition position, double scale_factor);
// The sizes, limits, position and overflow margin of a window description, before it is created.
Result<void> check_window_geometry(const WindowSettings& settings, double scale_factor);

}  // namespace veyra
