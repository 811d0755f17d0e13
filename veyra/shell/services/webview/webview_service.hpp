#pragma once
// The shell's web-view service: "plugin:webview|…". Every window has one web view of its own label,
// which fills the window's content area.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra::webview {

class WebviewService final : public Service {
 public:
  std::string_view name() const override { return "webview"; }
  std::span<const Command> commands() const override;
  std::vector<std::string> page_scripts() const override;

  // Main thread, as every command of this service is.
  Result<void> create_webview_window(CommandContext& context, Json options);
  Result<Json> get_all_webviews(CommandContext& context);
  // Of the named web view, or the calling page's when the call names none.
  Result<void> print(CommandContext& context, std::optional<std::string> label);
  Result<void> internal_toggle_devtools(CommandContext& context, std::optional<std::string> label);
  // Within its window, and its size: the window's content area.
  Result<PhysicalPosition> webview_position(CommandContext& context, std::string label);
  Result<PhysicalSize> webview_size(CommandContext& context, std::string label);
};

}  // namespace veyra::webview
