// Reads a window description from JSON through one table: each setting's key, its other spellings and
// the reader of its field. The value readers below know only value types; the table binds them to
// fields, so adding a setting is one line.

#include <algorithm>
#include <array>
#include <cctype>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "veyra/base/value_reader.hpp"
#include "veyra/config/window_settings.hpp"

namespace veyra {
namespace {

// Each byte is folded with std::tolower, so only ASCII letters fold, and texts of different
// lengths never match: "Dark" equals "dark" but "darker" does not.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// The readers of the settings' own types live in the namespace of those types, where the shared
// readers of optional values and records find them.
// --- Readers of the settings' own value types. ---

Read read_value(const Json& value, WindowUrl& out) {
  // Any string is accepted, because window_url_from_text only chooses which of the three kinds it
  // is; only non-strings are refused.
  if (!value.is_string()) return wrong_type("a string");
  out = window_url_from_text(value.get_ref<const std::string&>());
  return {};
}

// A Url has no empty state to read into, so this reader fills the optional itself.
Read read_value(const Json& value, std::optional<Url>& out) {
  // An explicit null means none, as in the template optional reader that this exact overload is
  // chosen over.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return wrong_type("a string");
  auto url = Url::parse(value.get_ref<const std::string&>());
  // A failed parse is a value refusal carrying the parser's message, since the JSON type was
  // right.
  if (!url) return bad_value(url.error().message);
  out = std::move(url).value();
  return {};
}

Read read_value(const Json& value, Theme& out) {
  if (!value.is_string()) return wrong_type("a string");
  // Only "dark", in any letter case, gives Dark; every other string falls back to Light instead of
  // being refused.
  out = equals_ignoring_case(value.get_ref<const std::string&>(), "dark") ? Theme::Dark : Theme::Light;
  return {};
}

Read read_value(const Json& value, TitleBarStyle& out) {
  if (!value.is_string()) return wrong_type("a string");
  const auto& text = value.get_ref<const std::string&>();
  // Unknown texts fall to Visible without a refusal, unlike the background-throttling and
  // scroll-bar readers, which match exactly and refuse anything else.
  if (equals_ignoring_case(text, "overlay")) {
    out = TitleBarStyle::Overlay;
  } else if (equals_ignoring_case(text, "transparent")) {
    out = TitleBarStyle::Transparent;
  } else {
    out = TitleBarStyle::Visible;
  }
  return {};
}

Read read_value(const Json& value, BackgroundThrottling& out) {
  if (!value.is_string()) return wrong_type("a string");
  const auto& text = value.get_ref<const std::string&>();
  // Matched with exact case, so "Suspend" is a value refusal that quotes the text it got.
  if (text == "disabled") {
    out = BackgroundThrottling::Disabled;
  } else if (text == "suspend") {
    out = BackgroundThrottling::Suspend;
  } else if (text == "throttle") {
    out = BackgroundThrottling::Throttle;
  } else {
    return bad_value("expected \"disabled\", \"suspend\" or \"throttle\", got \"" + text + "\"");
  }
  return {};
}

Read read_value(const Json& value, ScrollBarStyle& out) {
  if (!value.is_string()) return wrong_type("a string");
  const auto& text = value.get_ref<const std::string&>();
  if (text == "default") {
    out = ScrollBarStyle::Default;
  } else if (text == "fluentOverlay") {
    out = ScrollBarStyle::FluentOverlay;
  } else {
    return bad_value("expected \"default\" or \"fluentOverlay\", got \"" + text + "\"");
  }
  return {};
}

namespace {
bool is_byte(const Json& value) {
  // The bounds test compares the JSON number itself, so a signed -1 or an unsigned 256 fails
  // before the narrowing get in the caller; floats are not integers and fail as well.
  return value.is_number_integer() && value >= 0 && value <= 255;
}

// The caller must pass at least two characters, and the colour reader always slices exactly two.
// For example, "4f" gives 4*16+15 = 79, and any non-hex character gives none.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int high = digit(two[0]);
  const int low = digit(two[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

// [r, g, b] or [r, g, b, a] of bytes, or "#rrggbb" / "#rrggbbaa". Alpha defaults to opaque.
Read read_value(const Json& value, Color& out) {
  // Starts as opaque black, so the three-element and "#rrggbb" forms leave alpha at 255.
  std::array<std::uint8_t, 4> channels = {0, 0, 0, 255};
  if (value.is_array()) {
    // The length is checked before any element, so a two-element array is refused without reading
    // its channels.
    if (value.size() != 3 && value.size() != 4)
      return bad_value("expected 3 or 4 bytes, got " + shown(value));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!is_byte(value[i])) return bad_value("colour channel " + shown(value[i]) + " is not a byte");
      channels[i] = value[i].get<std::uint8_t>();
    }
  } else if (value.is_string()) {
    const std::string_view text = value.get_ref<const std::string&>();
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
      return bad_value("expected \"#rrggbb\" or \"#rrggbbaa\", got \"" + std::string(text) + "\"");
    }
    // Walks the hex pairs after '#'. For 7 characters, i runs 0 to 2 (offsets 1, 3, 5) and fills
    // red, green and blue; for 9 characters, i reaches 3 (offset 7) and fills alpha.
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
      const auto byte = hex_byte(text.substr(1 + 2 * i, 2));
      if (!byte) return bad_value("\"" + std::string(text) + "\" is not a hexadecimal colour");
      channels[i] = *byte;
    }
  } else {
    return wrong_type("an array of bytes or a \"#rrggbb\" string");
  }
  // out is written only after every channel has been read, so a refused colour leaves the previous
  // value in place.
  out = Color{channels[0], channels[1], channels[2], channels[3]};
  return {};
}

Read read_value(const Json& value, LogicalSize& out);
Read read_value(const Json& value, LogicalPosition& out);
Read read_value(const Json& value, PreventOverflow& out);
Read read_value(const Json& value, WindowEffects& out);

// Both members are required, so {"width": 10} is refused for the missing `height`, and an extra
// member such as `depth` is refused as unknown.
Read read_value(const Json& value, LogicalSize& out) {
  static constexpr std::array<MemberReader, 2> kMembers = {{
      {"width", true, &read_member<&LogicalSize::width, LogicalSize>},
      {"height", true, &read_member<&LogicalSize::height, LogicalSize>},
  }};
  return read_record(value, out, kMembers);
}

Read read_value(const Json& value, LogicalPosition& out) {
  static constexpr std::array<MemberReader, 2> kMembers = {{
      {"x", true, &read_member<&LogicalPosition::x, LogicalPosition>},
      {"y", true, &read_member<&LogicalPosition::y, LogicalPosition>},
  }};
  return read_record(value, out, kMembers);
}

// true/false, or a margin {width, height}.
Read read_value(const Json& value, PreventOverflow& out) {
  // A boolean is stored as the bool alternative; only an object goes on to be read as a margin.
  if (value.is_boolean()) {
    out = value.get<bool>();
    return {};
  }
  if (!value.is_object()) return wrong_type("a boolean or an object with `width` and `height`");
  LogicalSize margin;
  // A margin refusal passes through unchanged, so its detail already names the member, as in "in
  // `width`: expected a number".
  if (auto read = read_value(value, margin); !read) return read;
  out = margin;
  return {};
}

// Checks only that every element is a string, then stores the array as given. The effect names are
// not checked further, and a single non-string element refuses the whole member as a type error.
Read read_effect_names(const Json& value, void* record) {
  if (!value.is_array() || !std::ranges::all_of(value, &Json::is_string))
    return wrong_type("an array of strings");
  static_cast<WindowEffects*>(record)->effects = value;
  return {};
}

Read read_value(const Json& value, WindowEffects& out) {
  // Every member is optional, and read_record starts from a default WindowEffects, so an omitted
  // `effects` stays an empty array and the others stay none.
  static constexpr std::array<MemberReader, 4> kMembers = {{
      {"effects", false, &read_effect_names},
      {"state", false, &read_member<&WindowEffects::state, WindowEffects>},
      {"radius", false, &read_member<&WindowEffects::radius, WindowEffects>},
      {"color", false, &read_member<&WindowEffects::color, WindowEffects>},
  }};
  return read_record(value, out, kMembers);
}

namespace {

// --- The table of settings. ---

struct Setting {
  // The primary spelling; a refusal for a second spelling names the setting by this key.
  std::string_view key;
  std::array<std::string_view, 2> also;  // other spellings; empty entries are unused
  Read (*read)(const Json& value, void* settings);

  // Matches the key or any non-empty entry of `also`; the emptiness test keeps unused slots from
  // matching.
  bool spelled(std::string_view name) const {
    return name == key ||
           std::ranges::any_of(also, [&](std::string_view a) { return !a.empty() && a == name; });
  }
};

// Each table reader writes into a WindowSettings passed as void*, so field<&S::title> is
// read_member bound to that record type and to the read_value overload of the member's type.
template <auto Member>
constexpr auto field = &read_member<Member, WindowSettings>;

using S = WindowSettings;
// Searched linearly in this order, and each entry's index is also its slot in `given`. The
// declared size must equal the entry count, or default entries with no reader would be appended.
constexpr std::array<Setting, 57> kSettings = {{
    {"label", {}, field<&S::label>},
    {"create", {}, field<&S::create>},
    {"url", {}, field<&S::url>},
    {"userAgent", {"user-agent"}, field<&S::user_agent>},
    {"dragDropEnabled", {"drag-drop-enabled"}, field<&S::drag_drop_enabled>},
    {"center", {}, field<&S::center>},
    {"x", {}, field<&S::x>},
    {"y", {}, field<&S::y>},
    {"width", {}, field<&S::width>},
    {"height", {}, field<&S::height>},
    {"minWidth", {"min-width"}, field<&S::min_width>},
    {"minHeight", {"min-height"}, field<&S::min_height>},
    {"maxWidth", {"max-width"}, field<&S::max_width>},
    {"maxHeight", {"max-height"}, field<&S::max_height>},
    {"preventOverflow", {"prevent-overflow"}, field<&S::prevent_overflow>},
    {"resizable", {}, field<&S::resizable>},
    {"maximizable", {}, field<&S::maximizable>},
    {"minimizable", {}, field<&S::minimizable>},
    {"closable", {}, field<&S::closable>},
    {"title", {}, field<&S::title>},
    {"fullscreen", {}, field<&S::fullscreen>},
    {"focus", {}, field<&S::focus>},
    {"focusable", {}, field<&S::focusable>},
    {"transparent", {}, field<&S::transparent>},
    {"maximized", {}, field<&S::maximized>},
    {"visible", {}, field<&S::visible>},
    {"decorations", {}, field<&S::decorations>},
    {"alwaysOnBottom", {"always-on-bottom"}, field<&S::always_on_bottom>},
    {"alwaysOnTop", {"always-on-top"}, field<&S::always_on_top>},
    {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, field<&S::visible_on_all_workspaces>},
    {"contentProtected", {"content-protected"}, field<&S::content_protected>},
    {"skipTaskbar", {"skip-taskbar"}, field<&S::skip_taskbar>},
    {"windowClassname", {}, field<&S::window_classname>},
    {"theme", {}, field<&S::theme>},
    {"titleBarStyle", {"title-bar-style"}, field<&S::title_bar_style>},
    {"trafficLightPosition", {"traffic-light-position"}, field<&S::traffic_light_position>},
    {"hiddenTitle", {"hidden-title"}, field<&S::hidden_title>},
    {"acceptFirstMouse", {"accept-first-mouse"}, field<&S::accept_first_mouse>},
    {"tabbingIdentifier", {"tabbing-identifier"}, field<&S::tabbing_identifier>},
    {"additionalBrowserArgs", {"additional-browser-args"}, field<&S::additional_browser_args>},
    {"shadow", {}, field<&S::shadow>},
    {"windowEffects", {"window-effects"}, field<&S::window_effects>},
    {"incognito", {}, field<&S::incognito>},
    {"parent", {}, field<&S::parent>},
    {"proxyUrl", {"proxy-url"}, field<&S::proxy_url>},
    {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, field<&S::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", {"browser-extensions-enabled"}, field<&S::browser_extensions_enabled>},
    {"useHttpsScheme", {"use-https-scheme"}, field<&S::use_https_scheme>},
    {"devtools", {}, field<&S::devtools>},
    {"backgroundColor", {"background-color"}, field<&S::background_color>},
    {"backgroundThrottling", {"background-throttling"}, field<&S::background_throttling>},
    {"javascriptDisabled", {"javascript-disabled"}, field<&S::javascript_disabled>},
    {"allowLinkPreview", {"allow-link-preview"}, field<&S::allow_link_preview>},
    {"disableInputAccessoryView",
     {"disable-input-accessory-view", "disable_input_accessory_view"},
     field<&S::disable_input_accessory_view>},
    {"dataDirectory", {"data-directory"}, field<&S::data_directory>},
    {"dataStoreIdentifier", {"data-store-identifier"}, field<&S::data_store_identifier>},
    {"scrollBarStyle", {"scroll-bar-style"}, field<&S::scroll_bar_style>},
}};

}  // namespace

Result<WindowSettings> read_window_settings(const Json& description) {
  // A non-object is refused whole and shown on one line.
  if (!description.is_object())
    return fail("a window description must be an object, got " + shown(description));

  // Starts from the defaults declared in WindowSettings, so only the keys present overwrite
  // anything.
  WindowSettings settings;
  // The spelling under which each setting was given, to refuse a second one.
  std::array<std::optional<std::string>, kSettings.size()> given;
  for (const auto& [name, value] : description.items()) {
    // Each key is checked against every entry's primary spelling and its other spellings.
    const auto setting = std::ranges::find_if(kSettings, [&](const Setting& s) { return s.spelled(name); });
    if (setting == kSettings.end()) return fail("unknown window setting `" + name + "`");

    // Both spellings of one setting land in the same slot. For example, "userAgent" and
    // "user-agent" both find the userAgent entry, and whichever comes second in items() is refused
    // with both spellings quoted.
    auto& spelling = given[static_cast<std::size_t>(setting - kSettings.begin())];
    if (spelling) {
      return fail("window setting `" + std::string(setting->key) + "` given twice (`" + *spelling + "`, `" +
                  name + "`)");
    }
    spelling = name;

    // A type refusal reads, for example, {"width": "wide"} → "invalid type for window setting
    // `width`: expected a number"; the message names the spelling the page used, not the key.
    if (auto read = setting->read(value, &settings); !read) {
      const char* what = read.error().kind == Refusal::Kind::type ? "invalid type" : "invalid value";
      return fail(std::string(what) + " for window setting `" + name + "`: " + read.error().detail);
    }
  }
  // Reached only when every member has been read; a refusal partway returns early and discards the
  // fields already written.
  return settings;
}

}  // namespace veyra
