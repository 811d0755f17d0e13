#pragma once
// The shell's window service: "plugin:window|…", the commands by which pages query, change and create
// windows. Most commands are rows made from the window interface (a state query, a flag, an action);
// a command that names a window takes its `label`.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/value_reader.hpp"
#include "veyra/core/app_handle.hpp"
#include "veyra/core/service.hpp"
#include "veyra/core/window_control.hpp"
#include "veyra/shell/services/image/image.hpp"

namespace veyra::window {

// A size or a position as pages send them: {Logical: {…}} or {Physical: {…}}.
struct SizeValue {
  bool physical = false;
  LogicalSize size;  // in the unit that `physical` names
  LogicalSize logical(double scale_factor) const;
};
struct PositionValue {
  bool physical = false;
  LogicalPosition position;
  LogicalPosition logical(double scale_factor) const;
};
// {type: "Critical" | "Informational"}.
enum class Attention { informational, critical };
Read read_value(const Json& value, SizeValue& out);
Read read_value(const Json& value, PositionValue& out);
Read read_value(const Json& value, Attention& out);

// The window a command names: by its label, or the calling page's when it gives none.
Result<WebviewWindow> named_window(const CommandContext& context, const std::optional<std::string>& label);
// Creates the window that a page describes (`options`, read as a window description).
Result<void> create_described(CommandContext& context, const Json& options);

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }
  std::span<const Command> commands() const override;
  std::vector<std::string> page_scripts() const override;

  // Main thread, as every command of this service is.
  template <auto Member>
  Result<Json> query(CommandContext& context, std::string label);
  template <WindowFlag Flag>
  Result<void> set_flag(CommandContext& context, std::string label, bool on);
  template <WindowAction Action>
  Result<void> act(CommandContext& context, std::string label);

  Result<std::vector<std::string>> get_all_windows(CommandContext& context);
  Result<void> create(CommandContext& context, Json options);
  Result<Json> available_monitors(CommandContext& context);
  Result<Json> primary_monitor(CommandContext& context);
  Result<Json> current_monitor(CommandContext& context, std::optional<std::string> label);
  Result<Json> monitor_from_point(CommandContext& context, double x, double y);
  Result<PhysicalPosition> cursor_position(CommandContext& context);

  Result<void> set_title(CommandContext& context, std::string label, std::string title);
  Result<void> set_size(CommandContext& context, std::string label, SizeValue size);
  Result<void> set_min_size(CommandContext& context, std::string label, std::optional<SizeValue> size);
  Result<void> set_max_size(CommandContext& context, std::string label, std::optional<SizeValue> size);
  Result<void> set_position(CommandContext& context, std::string label, PositionValue position);
  Result<void> set_icon(CommandContext& context, std::string label, image::Source icon);
  Result<void> set_cursor_icon(CommandContext& context, std::string label, std::string icon);
  Result<void> set_cursor_position(CommandContext& context, std::string label, PositionValue position);
  Result<void> request_user_attention(CommandContext& context, std::string label,
                                      std::optional<Attention> attention);
  // The drag-region script's commands carry no label: they mean the calling window.
  Result<void> start_dragging(CommandContext& context, std::optional<std::string> label);
  Result<void> internal_toggle_maximize(CommandContext& context, std::optional<std::string> label);
};

}  // namespace veyra::window
