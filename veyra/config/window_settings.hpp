#pragma once
// The description of one window and its web view, as the configuration holds it and as pages send it
// to create a window. Every setting has a key, optional other spellings, and a value for when a
// description leaves it out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"

namespace veyra {

// Where a web view's first page comes from.
struct ExternalUrl {  // an absolute http(s) address
  Url url;
  bool operator==(const ExternalUrl&) const = default;
};
struct AppRelativeUrl {  // a path resolved against the application's base address
  std::string path;
  bool operator==(const AppRelativeUrl&) const = default;
};
struct CustomSchemeUrl {  // an absolute address of any other scheme, loaded unchanged
  Url url;
  bool operator==(const CustomSchemeUrl&) const = default;
};
using WindowUrl = std::variant<ExternalUrl, AppRelativeUrl, CustomSchemeUrl>;

// Classifies a text the way the window reader does.
WindowUrl window_url_from_text(std::string_view text);

// The base address is the front end's absolute address when it has one, else "veyra://localhost".
// "index.html" loads the base itself; any other path is joined to it.
Result<Url> resolve_window_url(const WindowUrl& url, const std::optional<Url>& base);

inline constexpr std::string_view kLocalOrigin = "veyra://localhost";

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
using PreventOverflow = std::variant<bool, LogicalSize>;

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  Json effects = Json::array();
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

struct WindowSettings {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppRelativeUrl{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Veyra App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  bool operator==(const WindowSettings&) const = default;
};

// Reads a window description that a page sent. Settings left out take their absent values. A key that
// is not a setting, a setting given under two of its spellings, or a value of the wrong type refuses
// the whole description with an error that names the key.
Result<WindowSettings> read_window_settings(const Json& description);

}  // namespace veyra
