/*
 * Treats each web view as the window of the same label: its commands find that window through the
 * window service's helpers and then act on it or read its state. Creating a web-view window takes
 * the same path as the window service's create, and listing web views lists the application's
 * window labels.
 */
#include "veyra/shell/services/webview/webview_service.hpp"

#include "veyra/core/command_table.hpp"
#include "veyra/shell/services/window/window_service.hpp"
#include "veyra_shell_embedded.hpp"

namespace veyra::webview {
namespace {

using V = WebviewService;

constexpr Command kCommands[] = {
    {"create_webview_window", handler<&V::create_webview_window, "options">},
    {"get_all_webviews", handler<&V::get_all_webviews>},
    {"print", handler<&V::print, "label">},
    {"internal_toggle_devtools", handler<&V::internal_toggle_devtools, "label">},
    {"webview_position", handler<&V::webview_position, "label">},
    {"webview_size", handler<&V::webview_size, "label">},
};

}  // namespace

std::span<const Command> WebviewService::commands() const {
  return kCommands;
}

std::vector<std::string> WebviewService::page_scripts() const {
  // Gives pages the embedded print script.
  return {std::string(scripts::print_js_text())};
}

Result<void> WebviewService::create_webview_window(CommandContext& context, Json options) {
  return window::create_described(context, options);
}

Result<Json> WebviewService::get_all_webviews(CommandContext& context) {
  Json webviews = Json::array();
  // Each window appears as one web view whose label and window label are both the window's label.
  for (const auto& label : context.app().window_labels())
    webviews.push_back({{"windowLabel", label}, {"label", label}});
  return webviews;
}

Result<void> WebviewService::print(CommandContext& context, std::optional<std::string> label) {
  // With no label, named_window picks the calling page's own window.
  auto window = window::named_window(context, label);
  if (!window) return std::unexpected(window.error());
  return window->act(WindowAction::print);
}

Result<void> WebviewService::internal_toggle_devtools(CommandContext& context,
                                                      std::optional<std::string> label) {
  auto window = window::named_window(context, label);
  if (!window) return std::unexpected(window.error());
  return window->act(WindowAction::toggle_devtools);
}

Result<PhysicalPosition> WebviewService::webview_position(CommandContext& context, std::string label) {
  auto window = window::named_window(context, label);
  if (!window) return std::unexpected(window.error());
  // A window whose state cannot be read fails the command; otherwise the answer is the origin (0,
  // 0), the view filling the window's content area.
  if (auto state = window->state(); !state) return std::unexpected(state.error());
  return PhysicalPosition{0, 0};
}

Result<PhysicalSize> WebviewService::webview_size(CommandContext& context, std::string label) {
  auto window = window::named_window(context, label);
  if (!window) return std::unexpected(window.error());
  auto state = window->state();
  if (!state) return std::unexpected(state.error());
  // The window's inner size, in physical units, is the view's size.
  return state->inner_size;
}

}  // namespace veyra::webview
