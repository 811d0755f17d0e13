/*
 * Serves the pages' window commands by finding the named window through the application on each
 * call, then reading a fresh state snapshot, setting a flag, running an action or passing on a
 * converted value. Most rows of the command table come from three templates that fix a WindowState
 * member, a WindowFlag or a WindowAction at compile time. Sizes and positions arrive tagged
 * Logical or Physical and are turned into logical units with the window's current scale factor
 * before the window sees them. Monitor queries answer the first listed monitor that contains a
 * point.
 */
#include "veyra/shell/services/window/window_service.hpp"

#include <cmath>
#include <cstdint>

#include "veyra/core/command_table.hpp"
#include "veyra/shell/services/image/image.hpp"
#include "veyra_shell_embedded.hpp"

namespace veyra::window {
namespace {

using W = WindowService;
using S = WindowState;

// Rows made from the window interface alone: a member of the state snapshot, a flag, an action.
template <auto Member>
constexpr auto query = handler<&W::query<Member>, "label">;
// Each instantiation is a handler of its own with the flag fixed; the page's `value` argument
// becomes set_flag's `on`.
template <WindowFlag Flag>
constexpr auto flag = handler<&W::set_flag<Flag>, "label", "value">;
template <WindowAction Action>
constexpr auto action = handler<&W::act<Action>, "label">;

// current_monitor, start_dragging and internal_toggle_maximize take an optional label and fall
// back to the calling page's window; every other row that has a label requires it.
constexpr Command kCommands[] = {
    // The state snapshot.
    {"scale_factor", query<&S::scale_factor>},
    {"inner_position", query<&S::inner_position>},
    {"outer_position", query<&S::outer_position>},
    {"inner_size", query<&S::inner_size>},
    {"outer_size", query<&S::outer_size>},
    {"is_fullscreen", query<&S::fullscreen>},
    {"is_minimized", query<&S::minimized>},
    {"is_maximized", query<&S::maximized>},
    {"is_focused", query<&S::focused>},
    {"is_decorated", query<&S::decorated>},
    {"is_resizable", query<&S::resizable>},
    {"is_maximizable", query<&S::maximizable>},
    {"is_minimizable", query<&S::minimizable>},
    {"is_closable", query<&S::closable>},
    {"is_visible", query<&S::visible>},
    {"is_enabled", query<&S::enabled>},
    {"is_always_on_top", query<&S::always_on_top>},
    {"title", query<&S::title>},
    {"theme", query<&S::theme>},
    // Flags.
    {"set_resizable", flag<WindowFlag::resizable>},
    {"set_maximizable", flag<WindowFlag::maximizable>},
    {"set_minimizable", flag<WindowFlag::minimizable>},
    {"set_closable", flag<WindowFlag::closable>},
    {"set_decorations", flag<WindowFlag::decorations>},
    {"set_always_on_top", flag<WindowFlag::always_on_top>},
    {"set_fullscreen", flag<WindowFlag::fullscreen>},
    {"set_skip_taskbar", flag<WindowFlag::skip_taskbar>},
    {"set_content_protected", flag<WindowFlag::content_protected>},
    {"set_cursor_grab", flag<WindowFlag::cursor_grab>},
    {"set_cursor_visible", flag<WindowFlag::cursor_visible>},
    {"set_ignore_cursor_events", flag<WindowFlag::ignore_cursor_events>},
    // Actions.
    {"show", action<WindowAction::show>},
    {"hide", action<WindowAction::hide>},
    {"set_focus", action<WindowAction::focus>},
    {"maximize", action<WindowAction::maximize>},
    {"unmaximize", action<WindowAction::unmaximize>},
    {"minimize", action<WindowAction::minimize>},
    {"unminimize", action<WindowAction::unminimize>},
    {"center", action<WindowAction::center>},
    {"close", action<WindowAction::request_close>},
    {"destroy", action<WindowAction::destroy>},
    // The rest.
    {"get_all_windows", handler<&W::get_all_windows>},
    {"create", handler<&W::create, "options">},
    {"available_monitors", handler<&W::available_monitors>},
    {"primary_monitor", handler<&W::primary_monitor>},
    {"current_monitor", handler<&W::current_monitor, "label">},
    {"monitor_from_point", handler<&W::monitor_from_point, "x", "y">},
    {"cursor_position", handler<&W::cursor_position>},
    {"set_title", handler<&W::set_title, "label", "value">},
    {"set_size", handler<&W::set_size, "label", "value">},
    {"set_min_size", handler<&W::set_min_size, "label", "value">},
    {"set_max_size", handler<&W::set_max_size, "label", "value">},
    {"set_position", handler<&W::set_position, "label", "value">},
    {"set_icon", handler<&W::set_icon, "label", "value">},
    {"set_cursor_icon", handler<&W::set_cursor_icon, "label", "value">},
    {"set_cursor_position", handler<&W::set_cursor_position, "label", "value">},
    {"request_user_attention", handler<&W::request_user_attention, "label", "value">},
    {"start_dragging", handler<&W::start_dragging, "label">},
    {"internal_toggle_maximize", handler<&W::internal_toggle_maximize, "label">},
};

// The one key of {Logical: {…}} or {Physical: {…}}, and what it holds.
Read read_unit(const Json& value, bool& physical, const Json*& inner) {
  // Accepts exactly one member: {"Logical": {"width": 800, "height": 600}} sets physical to false
  // and inner to the inner map; two members, or any other key, are refused.
  if (!value.is_object()) return wrong_type("a map with `Logical` or `Physical`");
  if (value.size() != 1 || !(value.contains("Logical") || value.contains("Physical")))
    return bad_value("expected exactly one of `Logical` and `Physical`, got " + value.dump());
  physical = value.contains("Physical");
  // `inner` points into `value`, so it is valid only while the caller's JSON lives; begin() is the
  // single member because the size is 1.
  inner = &value.begin().value();
  return {};
}

// The member must be present, a number and finite; integers are read as double too.
Read read_finite(const Json& value, const char* name, double& out) {
  const auto it = value.find(name);
  if (it == value.end()) return bad_value(std::string("missing member `") + name + "`");
  if (!it->is_number()) return bad_value(std::string("`") + name + "` is not a number");
  out = it->get<double>();
  if (!std::isfinite(out)) return bad_value(std::string("`") + name + "` is not a finite number");
  return {};
}

// The first member is read first, so its error is the one reported when both are bad.
Read read_pair(const Json& value, const char* first, const char* second, double& a, double& b) {
  if (!value.is_object()) return bad_value("expected {" + std::string(first) + ", " + second + "}");
  if (auto read = read_finite(value, first, a); !read) return read;
  return read_finite(value, second, b);
}

Json monitor_or_null(const std::optional<Monitor>& monitor) {
  return monitor ? Json(*monitor) : Json(nullptr);
}

// Monitors are tried in list order; where areas overlap the first one that contains the point
// wins, and none gives nullopt.
std::optional<Monitor> monitor_at(const Monitors& monitors, PhysicalPosition point) {
  for (const auto& monitor : monitors)
    if (monitor.contains(point)) return monitor;
  return std::nullopt;
}

// The page's window, or the one it names.
Result<WebviewWindow> window_by_label(const CommandContext& context, const std::string& label) {
  // The label is looked up as given; an unknown one is a failure that names it.
  auto window = context.app().get_webview_window(label);
  if (!window) return fail("window `" + label + "` not found");
  return *window;
}

}  // namespace

LogicalSize SizeValue::logical(double scale_factor) const {
  // Physical units are divided by the scale factor, e.g. 1600x1200 at 2.0 gives 800x600; logical
  // values, and any scale factor of zero or less, pass through unchanged.
  if (!physical || scale_factor <= 0) return size;
  return {size.width / scale_factor, size.height / scale_factor};
}

LogicalPosition PositionValue::logical(double scale_factor) const {
  // Same rule as for sizes: physical (300, 150) at scale 1.5 gives logical (200, 100).
  if (!physical || scale_factor <= 0) return position;
  return {position.x / scale_factor, position.y / scale_factor};
}

Read read_value(const Json& value, SizeValue& out) {
  const Json* inner = nullptr;
  if (auto read = read_unit(value, out.physical, inner); !read) return read;
  if (auto read = read_pair(*inner, "width", "height", out.size.width, out.size.height); !read) return read;
  // Zero is accepted; only a negative width or height is refused, while positions may hold
  // negative coordinates.
  if (out.size.width < 0 || out.size.height < 0) return bad_value("a size cannot be negative");
  return {};
}

Read read_value(const Json& value, PositionValue& out) {
  const Json* inner = nullptr;
  if (auto read = read_unit(value, out.physical, inner); !read) return read;
  return read_pair(*inner, "x", "y", out.position.x, out.position.y);
}

// Only `type` is looked at, and it must be exactly "Critical" or "Informational"; a missing type
// is refused.
Read read_value(const Json& value, Attention& out) {
  if (!value.is_object()) return wrong_type("a map with `type`");
  const auto type = value.find("type");
  if (type != value.end() && *type == "Critical") {
    out = Attention::critical;
  } else if (type != value.end() && *type == "Informational") {
    out = Attention::informational;
  } else {
    return bad_value(R"(expected {type: "Critical"} or {type: "Informational"}, got )" + value.dump());
  }
  return {};
}

Result<WebviewWindow> named_window(const CommandContext& context, const std::optional<std::string>& label) {
  // An absent label means the calling page's own window.
  return window_by_label(context, label.value_or(context.window_label()));
}

Result<void> create_described(CommandContext& context, const Json& options) {
  auto settings = read_window_settings(options);
  if (!settings) return std::unexpected(settings.error());
  // An empty label is refused before the application is asked to create anything.
  if (settings->label.empty()) return fail("a window needs a label");
  auto created = context.app().create_window(*settings);
  // A creation failure carries the label and the application's message; on success the
  // window-created event goes out with the label, its own result ignored so it cannot fail the
  // command.
  if (!created) return fail("failed to create window `" + settings->label + "`: " + created.error().message);
  (void)context.app().emit("veyra://window-created", Json{{"label", settings->label}});
  return {};
}

std::span<const Command> WindowService::commands() const {
  return kCommands;
}

std::vector<std::string> WindowService::page_scripts() const {
  // Gives pages the embedded drag-region script.
  return {std::string(scripts::drag_region_js_text())};
}

// `(*state).*Member` picks one field of a fresh snapshot, so every query costs a full state read;
// the field's type must convert to Json.
template <auto Member>
Result<Json> WindowService::query(CommandContext& context, std::string label) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  return Json((*state).*Member);
}

template <WindowFlag Flag>
Result<void> WindowService::set_flag(CommandContext& context, std::string label, bool on) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  return window->set_flag(Flag, on);
}

template <WindowAction Action>
Result<void> WindowService::act(CommandContext& context, std::string label) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  return window->act(Action);
}

Result<std::vector<std::string>> WindowService::get_all_windows(CommandContext& context) {
  return context.app().window_labels();
}

Result<void> WindowService::create(CommandContext& context, Json options) {
  return create_described(context, options);
}

Result<Json> WindowService::available_monitors(CommandContext& context) {
  auto monitors = context.app().monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // The application's monitor list is converted to JSON whole.
  return Json(*monitors);
}

Result<Json> WindowService::primary_monitor(CommandContext& context) {
  auto monitors = context.app().monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // The first listed monitor is answered as the primary one; an empty list gives null, not an
  // error.
  return monitors->empty() ? Json(nullptr) : Json(monitors->front());
}

// The monitor that holds the window's centre.
Result<Json> WindowService::current_monitor(CommandContext& context, std::optional<std::string> label) {
  auto window = named_window(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  auto monitors = context.app().monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // The centre is the outer position plus half the outer size: at (100, 50) with size 800x600 it
  // is (500, 350). A centre on no monitor answers null.
  const PhysicalPosition centre{
      state->outer_position.x + static_cast<std::int32_t>(state->outer_size.width / 2),
      state->outer_position.y + static_cast<std::int32_t>(state->outer_size.height / 2)};
  return monitor_or_null(monitor_at(*monitors, centre));
}

Result<Json> WindowService::monitor_from_point(CommandContext& context, double x, double y) {
  auto monitors = context.app().monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // Monitors are fetched first, so their failure is still an error, but a NaN or infinite point
  // answers null.
  if (!std::isfinite(x) || !std::isfinite(y)) return Json(nullptr);
  // Flooring rounds toward negative infinity, so x = -0.5 falls in pixel column -1, not 0.
  return monitor_or_null(monitor_at(
      *monitors, {static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y))}));
}

Result<PhysicalPosition> WindowService::cursor_position(CommandContext& context) {
  return context.app().cursor_position();
}

Result<void> WindowService::set_title(CommandContext& context, std::string label, std::string title) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  return window->set_title(std::move(title));
}

namespace {
Result<void> set_extent(const CommandContext& context, const std::string& label, WindowExtent extent,
                        const std::optional<SizeValue>& size) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  // A min or max size given as none stays none and skips the state read; a given size becomes
  // logical with the window's current scale factor.
  std::optional<LogicalSize> logical;
  if (size) {
    auto state = window->state();
    if (!state) return std::unexpected(state.error());
    logical = size->logical(state->scale_factor);
  }
  return window->set_extent(extent, logical);
}
}  // namespace

Result<void> WindowService::set_size(CommandContext& context, std::string label, SizeValue size) {
  // set_size always passes a size, its parameter not being optional.
  return set_extent(context, label, WindowExtent::size, size);
}
Result<void> WindowService::set_min_size(CommandContext& context, std::string label,
                                         std::optional<SizeValue> size) {
  return set_extent(context, label, WindowExtent::min_size, size);
}
Result<void> WindowService::set_max_size(CommandContext& context, std::string label,
                                         std::optional<SizeValue> size) {
  return set_extent(context, label, WindowExtent::max_size, size);
}

Result<void> WindowService::set_position(CommandContext& context, std::string label, PositionValue position) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  // A physical position is turned into logical units with the window's current scale factor.
  return window->set_position(position.logical(state->scale_factor));
}

Result<void> WindowService::set_icon(CommandContext& context, std::string label, image::Source icon) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  // The source is resolved into decoded pixels first; a failure there fails the command before the
  // window is touched.
  auto image = image::resolve(context, icon);
  if (!image) return std::unexpected(image.error());
  // The window takes its own copy before set_icon returns.
  return window->set_icon(Icon{(*image)->rgba(), (*image)->width(), (*image)->height()});
}

Result<void> WindowService::set_cursor_icon(CommandContext& context, std::string label, std::string icon) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  // Pages name cursors in camel case ("nsResize"); the platforms by their CSS names ("ns-resize").
  std::string css;
  // Each ASCII capital becomes "-" and its lower case, other characters pass unchanged: "nsResize"
  // gives "ns-resize", "default" stays "default".
  for (const char c : icon) {
    if (c >= 'A' && c <= 'Z') {
      css += '-';
      css += static_cast<char>(c - 'A' + 'a');
    } else {
      css += c;
    }
  }
  return window->set_cursor_icon(css);
}

Result<void> WindowService::set_cursor_position(CommandContext& context, std::string label,
                                                PositionValue position) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  // As with set_position, the point is turned into logical units with the window's current scale
  // factor.
  return window->set_cursor_position(position.logical(state->scale_factor));
}

Result<void> WindowService::request_user_attention(CommandContext& context, std::string label,
                                                   std::optional<Attention> attention) {
  auto window = window_by_label(context, label);
  if (!window) return std::unexpected(window.error());
  // No attention value clears a request; otherwise the kind picks the critical or the
  // informational action.
  if (!attention) return window->act(WindowAction::attention_none);
  return window->act(*attention == Attention::critical ? WindowAction::attention_critical
                                                       : WindowAction::attention_informational);
}

Result<void> WindowService::start_dragging(CommandContext& context, std::optional<std::string> label) {
  auto window = named_window(context, label);
  if (!window) return std::unexpected(window.error());
  return window->act(WindowAction::start_dragging);
}

// A double click on a drag region, as on a title bar: a window that may not change size stays as it is.
Result<void> WindowService::internal_toggle_maximize(CommandContext& context,
                                                     std::optional<std::string> label) {
  auto window = named_window(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  // A maximized window is restored whatever its flags; only a window both maximizable and
  // resizable is maximized, and any other gets a success with no change.
  if (state->maximized) return window->act(WindowAction::unmaximize);
  if (!state->maximizable || !state->resizable) return {};
  return window->act(WindowAction::maximize);
}

}  // namespace veyra::window
