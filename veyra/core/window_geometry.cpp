/*
 * Checks that a window's sizes, size limits, position and overflow margin fit the native 16-bit
 * range once multiplied by the scale factor into physical pixels. Each public check funnels into
 * `within` through `check_size`, `check_length` or `check_coordinate`. The first value out of
 * range is returned as an error that names it and shows its logical value.
 */
#include "veyra/core/window_geometry.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace veyra {
namespace {

// `%.10g` keeps up to ten significant digits without trailing zeros, so 40000.0 prints as "40000"
// and 1.5 as "1.5".
std::string number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.10g", value);  // always fits: at most 17 characters
  return text;
}

// NaN fails both comparisons, so it is out of range too.
bool within(double logical, double scale_factor, double low) {
  // The limit applies to physical pixels. For example, logical 20000 at scale 2 gives 40000, which
  // is above 32767 and so refused even though the logical number fits.
  const double physical = logical * scale_factor;
  return physical >= low && physical <= kMaxWindowPixels;
}

Result<void> check_size(std::string_view what, LogicalSize size, double scale_factor) {
  // Both width and height must pass, and the message reports the logical values that were given.
  if (within(size.width, scale_factor, 0) && within(size.height, scale_factor, 0)) return {};
  return fail(std::string(what) + " " + number(size.width) + " x " + number(size.height) +
              " is out of range: a window's width and height are 0 to 32767 pixels");
}

Result<void> check_length(std::string_view key, const std::optional<double>& value, double scale_factor) {
  // An unset value passes; only a present one is scaled and tested.
  if (!value || within(*value, scale_factor, 0)) return {};
  return fail("`" + std::string(key) + "` " + number(*value) +
              " is out of range: a window's sizes are 0 to 32767 pixels");
}

Result<void> check_coordinate(std::string_view key, const std::optional<double>& value, double scale_factor) {
  // Coordinates may go down to -32768, while sizes stop at 0.
  if (!value || within(*value, scale_factor, kMinWindowPosition)) return {};
  return fail("`" + std::string(key) + "` " + number(*value) +
              " is out of range: a window's position is -32768 to 32767 pixels");
}

}  // namespace

Result<void> check_window_extent(WindowExtent extent, const std::optional<LogicalSize>& size,
                                 double scale_factor) {
  // No size given means there is nothing to check for any extent.
  if (!size) return {};
  switch (extent) {
    case WindowExtent::size:
      return check_size("the size", *size, scale_factor);
    case WindowExtent::min_size:
      return check_size("the minimum size", *size, scale_factor);
    case WindowExtent::max_size:
      return check_size("the maximum size", *size, scale_factor);
  }
  // Reached only when `extent` holds a value outside the three enumerators.
  return {};
}

Result<void> check_window_position(LogicalPosition position, double scale_factor) {
  if (within(position.x, scale_factor, kMinWindowPosition) &&
      within(position.y, scale_factor, kMinWindowPosition))
    return {};
  return fail("the position " + number(position.x) + ", " + number(position.y) +
              " is out of range: a window's position is -32768 to 32767 pixels");
}

Result<void> check_window_geometry(const WindowSettings& s, double scale_factor) {
  // Keys are checked in a fixed order, lengths before coordinates, and the first failure is
  // returned at once, so the error names that key.
  for (const auto& [key, value] : {std::pair<std::string_view, std::optional<double>>{"width", s.width},
                                   {"height", s.height},
                                   {"minWidth", s.min_width},
                                   {"minHeight", s.min_height},
                                   {"maxWidth", s.max_width},
                                   {"maxHeight", s.max_height}})
    if (auto checked = check_length(key, value, scale_factor); !checked) return checked;
  for (const auto& [key, value] : {std::pair<std::string_view, std::optional<double>>{"x", s.x}, {"y", s.y}})
    if (auto checked = check_coordinate(key, value, scale_factor); !checked) return checked;
  // The margin is checked only when `prevent_overflow` is set and holds a `LogicalSize`; any other
  // alternative passes unchecked.
  if (const auto* margin = s.prevent_overflow ? std::get_if<LogicalSize>(&*s.prevent_overflow) : nullptr)
    return check_size("the overflow margin", *margin, scale_factor);
  return {};
}

}  // namespace veyra
