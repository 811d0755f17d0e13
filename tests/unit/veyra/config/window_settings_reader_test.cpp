/*
 * Tests read_window_settings, which turns a JSON window description into a WindowSettings value or
 * refuses the whole description with a message naming the offending key. A helper expects success
 * and falls back to defaults. Two parameterised suites list accepted forms with the fields they
 * set and refused forms with their exact error text, and plain tests cover the rest. Keys match
 * case-sensitively, some settings also accept dashed or underscored spellings, and one setting
 * given under two spellings is refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/support/config_support.hpp"
#include "veyra/config/window_settings.hpp"

namespace veyra {
namespace {

using config_test::CaseName;
using config_test::url;

// When the description is refused, this records a failure showing the reader's message. It then
// returns default settings, so the caller's comparison still runs and reports its own mismatch.
WindowSettings read(const Json& description) {
  auto settings = read_window_settings(description);
  EXPECT_TRUE(settings) << settings.error().message;
  return settings.value_or(WindowSettings{});
}

TEST(WindowSettingsReader, OnlyALabelGivesTheAbsentValues) {
  // With only a label, every other field keeps its default: visible, focused, resizable, 800 by
  // 600, titled "Veyra App" and loading the app-relative "index.html".
  const auto settings = read({{"label", "extra"}});

  EXPECT_EQ(settings.label, "extra");
  EXPECT_TRUE(settings.visible);
  EXPECT_TRUE(settings.focus);
  EXPECT_TRUE(settings.resizable);
  EXPECT_EQ(settings.width, 800);
  EXPECT_EQ(settings.height, 600);
  EXPECT_EQ(settings.title, "Veyra App");
  EXPECT_EQ(settings.url, WindowUrl(AppRelativeUrl{"index.html"}));
  // Comparing with a default-built value that has only the label set checks every remaining field
  // at once.
  WindowSettings expected;
  expected.label = "extra";
  EXPECT_EQ(settings, expected);
  // An empty object gives the default settings as a whole, label included.
  EXPECT_EQ(read(Json::object()), WindowSettings{});
}

// Every setting under its main key, each with a value other than its absent one, so that a table row
// bound to the wrong field shows up.
TEST(WindowSettingsReader, EverySettingReachesItsOwnField) {
  // Each value here differs from its default, so a key wired to the wrong field changes the
  // result.
  const Json description = {
      {"label", "child"},
      {"create", false},
      {"url", "https://app.test/page"},
      {"userAgent", "Agent/1"},
      {"dragDropEnabled", false},
      {"center", true},
      {"x", 1},
      {"y", 2},
      {"width", 3},
      {"height", 4},
      {"minWidth", 5},
      {"minHeight", 6},
      {"maxWidth", 7},
      {"maxHeight", 8},
      {"preventOverflow", {{"width", 9}, {"height", 10}}},
      {"resizable", false},
      {"maximizable", false},
      {"minimizable", false},
      {"closable", false},
      {"title", "Child"},
      {"fullscreen", true},
      {"focus", false},
      {"focusable", false},
      {"transparent", true},
      {"maximized", true},
      {"visible", false},
      {"decorations", false},
      {"alwaysOnBottom", true},
      {"alwaysOnTop", true},
      {"visibleOnAllWorkspaces", true},
      {"contentProtected", true},
      {"skipTaskbar", true},
      {"windowClassname", "class"},
      {"theme", "dark"},
      {"titleBarStyle", "transparent"},
      {"trafficLightPosition", {{"x", 11}, {"y", 12.5}}},
      {"hiddenTitle", true},
      {"acceptFirstMouse", true},
      {"tabbingIdentifier", "tabs"},
      {"additionalBrowserArgs", "--flag"},
      {"shadow", false},
      {"windowEffects", {{"effects", {"sidebar"}}, {"state", "active"}, {"radius", 4}, {"color", "#102030"}}},
      {"incognito", true},
      {"parent", "main"},
      {"proxyUrl", "http://127.0.0.1:3128"},
      {"zoomHotkeysEnabled", true},
      {"browserExtensionsEnabled", true},
      {"useHttpsScheme", true},
      {"devtools", false},
      {"backgroundColor", {1, 2, 3, 4}},
      {"backgroundThrottling", "suspend"},
      {"javascriptDisabled", true},
      {"allowLinkPreview", false},
      {"disableInputAccessoryView", true},
      {"dataDirectory", "/tmp/data"},
      {"dataStoreIdentifier", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}},
      {"scrollBarStyle", "fluentOverlay"},
  };
  // Pins the description at 57 keys, so the list cannot shrink or grow unnoticed while the
  // expected value stays the same.
  ASSERT_EQ(description.size(), 57u);

  WindowSettings expected;
  expected.label = "child";
  expected.create = false;
  // Text with the https scheme becomes an ExternalUrl holding the parsed address.
  expected.url = ExternalUrl{url("https://app.test/page")};
  expected.user_agent = "Agent/1";
  expected.drag_drop_enabled = false;
  expected.center = true;
  expected.x = 1;
  expected.y = 2;
  expected.width = 3;
  expected.height = 4;
  expected.min_width = 5;
  expected.min_height = 6;
  expected.max_width = 7;
  expected.max_height = 8;
  expected.prevent_overflow = LogicalSize{9, 10};
  expected.resizable = false;
  expected.maximizable = false;
  expected.minimizable = false;
  expected.closable = false;
  expected.title = "Child";
  expected.fullscreen = true;
  expected.focus = false;
  expected.focusable = false;
  expected.transparent = true;
  expected.maximized = true;
  expected.visible = false;
  expected.decorations = false;
  expected.always_on_bottom = true;
  expected.always_on_top = true;
  expected.visible_on_all_workspaces = true;
  expected.content_protected = true;
  expected.skip_taskbar = true;
  expected.window_classname = "class";
  // "dark" gives Theme::Dark; the LetterCases suite covers other spellings.
  expected.theme = Theme::Dark;
  expected.title_bar_style = TitleBarStyle::Transparent;
  // A fractional y of 12.5 is kept as written, so positions are not rounded to integers.
  expected.traffic_light_position = LogicalPosition{11, 12.5};
  expected.hidden_title = true;
  expected.accept_first_mouse = true;
  expected.tabbing_identifier = "tabs";
  expected.additional_browser_args = "--flag";
  expected.shadow = false;
  // The effects array is kept as JSON and the radius becomes 4.0. "#102030" has no alpha digits,
  // so alpha becomes 255.
  expected.window_effects = WindowEffects{Json{"sidebar"}, "active", 4.0, Color{0x10, 0x20, 0x30, 255}};
  expected.incognito = true;
  expected.parent = "main";
  expected.proxy_url = url("http://127.0.0.1:3128");
  expected.zoom_hotkeys_enabled = true;
  expected.browser_extensions_enabled = true;
  expected.use_https_scheme = true;
  expected.devtools = false;
  // A four-element array sets all four channels, so {1, 2, 3, 4} has alpha 4.
  expected.background_color = Color{1, 2, 3, 4};
  expected.background_throttling = BackgroundThrottling::Suspend;
  expected.javascript_disabled = true;
  expected.allow_link_preview = false;
  expected.disable_input_accessory_view = true;
  expected.data_directory = "/tmp/data";
  // The identifier must be exactly 16 byte values; 255, the largest byte, is included.
  expected.data_store_identifier =
      std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  expected.scroll_bar_style = ScrollBarStyle::FluentOverlay;

  EXPECT_EQ(read(description), expected);
}

// One accepted description: the test's name, the JSON to read, and a function that writes onto
// default settings the fields the description should change.
struct ValueCase {
  const char* name;
  Json description;
  std::function<void(WindowSettings&)> expect;
};

// Fixture whose parameters are ValueCase rows; it adds nothing to TestWithParam.
class WindowSettingsValues : public testing::TestWithParam<ValueCase> {};

TEST_P(WindowSettingsValues, ReadAsExpected) {
  const auto& c = GetParam();
  WindowSettings expected;
  // The expected value starts from defaults and takes only the row's changes, so every field the
  // row leaves alone must stay at its default.
  c.expect(expected);
  EXPECT_EQ(read(c.description), expected);
}

// Alternative spellings of keys, such as "user-agent" and "min-width", set the same field as the
// main key. disableInputAccessoryView also accepts an underscored form.
INSTANTIATE_TEST_SUITE_P(
    OtherSpellings, WindowSettingsValues,
    testing::Values(
        ValueCase{"UserAgent", {{"user-agent", "UA"}}, [](auto& s) { s.user_agent = "UA"; }},
        ValueCase{"MinWidth", {{"min-width", 10}}, [](auto& s) { s.min_width = 10; }},
        ValueCase{"AlwaysOnTop", {{"always-on-top", true}}, [](auto& s) { s.always_on_top = true; }},
        ValueCase{"TitleBarStyle",
                  {{"title-bar-style", "overlay"}},
                  [](auto& s) { s.title_bar_style = TitleBarStyle::Overlay; }},
        ValueCase{"UseHttpsScheme", {{"use-https-scheme", true}}, [](auto& s) { s.use_https_scheme = true; }},
        ValueCase{"InputAccessoryDashes",
                  {{"disable-input-accessory-view", true}},
                  [](auto& s) { s.disable_input_accessory_view = true; }},
        ValueCase{"InputAccessoryUnderscores",
                  {{"disable_input_accessory_view", true}},
                  [](auto& s) { s.disable_input_accessory_view = true; }},
        ValueCase{"ScrollBarStyle",
                  {{"scroll-bar-style", "fluentOverlay"}},
                  [](auto& s) { s.scroll_bar_style = ScrollBarStyle::FluentOverlay; }}),
    CaseName());

// Text values for theme and titleBarStyle match without regard to letter case. Unknown text falls
// back instead of failing: any theme other than dark becomes Light, and any title bar style other
// than overlay or transparent becomes Visible.
INSTANTIATE_TEST_SUITE_P(
    LetterCases, WindowSettingsValues,
    testing::Values(
        ValueCase{"ThemeDarkCapitals", {{"theme", "DARK"}}, [](auto& s) { s.theme = Theme::Dark; }},
        ValueCase{"ThemeDarkMixed", {{"theme", "Dark"}}, [](auto& s) { s.theme = Theme::Dark; }},
        ValueCase{"ThemeLight", {{"theme", "light"}}, [](auto& s) { s.theme = Theme::Light; }},
        ValueCase{"ThemeAnyOtherText", {{"theme", "darkish"}}, [](auto& s) { s.theme = Theme::Light; }},
        ValueCase{"OverlayCapitals",
                  {{"titleBarStyle", "OVERLAY"}},
                  [](auto& s) { s.title_bar_style = TitleBarStyle::Overlay; }},
        ValueCase{"OverlayMixed",
                  {{"titleBarStyle", "oVeRlAy"}},
                  [](auto& s) { s.title_bar_style = TitleBarStyle::Overlay; }},
        ValueCase{"TransparentCapitals",
                  {{"titleBarStyle", "Transparent"}},
                  [](auto& s) { s.title_bar_style = TitleBarStyle::Transparent; }},
        ValueCase{"OtherTextIsVisible",
                  {{"titleBarStyle", "hidden"}},
                  [](auto& s) { s.title_bar_style = TitleBarStyle::Visible; }}),
    CaseName());

// Settings that accept more than one JSON form. url is classified by scheme, a colour comes from
// an array or "#rrggbbaa" hex, preventOverflow may be a boolean instead of a size, and null leaves
// an optional setting empty.
INSTANTIATE_TEST_SUITE_P(
    CompositeForms, WindowSettingsValues,
    testing::Values(ValueCase{"AboutBlankIsOtherScheme",
                              {{"url", "about:blank"}},
                              [](auto& s) { s.url = CustomSchemeUrl{url("about:blank")}; }},
                    ValueCase{"RelativeUrl",
                              {{"url", "pages/a.html"}},
                              [](auto& s) { s.url = AppRelativeUrl{"pages/a.html"}; }},
                    ValueCase{"ColourRgbArray",
                              {{"backgroundColor", {255, 0, 7}}},
                              [](auto& s) {
                                // Three channels give an opaque colour, with alpha defaulting to
                                // 255.
                                s.background_color = Color{255, 0, 7, 255};
                              }},
                    ValueCase{"ColourHexWithAlpha",
                              {{"backgroundColor", "#A0b1C280"}},
                              [](auto& s) {
                                // Hex digits are read in either letter case: "A0b1C2" gives 0xA0,
                                // 0xB1 and 0xC2, and the trailing "80" is the alpha.
                                s.background_color = Color{0xA0, 0xB1, 0xC2, 0x80};
                              }},
                    ValueCase{"PreventOverflowBoolean",
                              {{"preventOverflow", true}},
                              [](auto& s) { s.prevent_overflow = PreventOverflow(true); }},
                    ValueCase{
                        "NullIsNoneForAnOptional", {{"x", nullptr}, {"devtools", nullptr}}, [](auto&) {}},
                    ValueCase{"ThrottlingDisabled",
                              {{"backgroundThrottling", "disabled"}},
                              [](auto& s) { s.background_throttling = BackgroundThrottling::Disabled; }}),
    CaseName());

// One refused description, paired with the exact error message it must produce.
struct RefusalCase {
  const char* name;
  Json description;
  std::string error;
};

class WindowSettingsRefusals : public testing::TestWithParam<RefusalCase> {};

// Refusal is all or nothing: no settings come back, only an error whose message must match byte
// for byte.
TEST_P(WindowSettingsRefusals, RefuseTheWholeDescriptionNamingTheKey) {
  const auto& c = GetParam();
  const auto settings = read_window_settings(c.description);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, c.error);
}

// Type errors start with "invalid type" and bad values with "invalid value". A type error names
// the key as it was spelled, such as "min-width", and a nested error adds the member, as in "in
// `y`". A key given twice is reported under its main name with both spellings listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSettingsRefusals,
    testing::Values(
        RefusalCase{"UnknownKey", {{"label", "a"}, {"foo", 1}}, "unknown window setting `foo`"},
        RefusalCase{"KeyLetterCaseMatters", {{"Width", 1}}, "unknown window setting `Width`"},
        RefusalCase{"TwoSpellings",
                    {{"userAgent", "a"}, {"user-agent", "b"}},
                    "window setting `userAgent` given twice (`user-agent`, `userAgent`)"},
        RefusalCase{"TwoOtherSpellings",
                    {{"disable-input-accessory-view", true}, {"disable_input_accessory_view", true}},
                    "window setting `disableInputAccessoryView` given twice (`disable-input-accessory-view`, "
                    "`disable_input_accessory_view`)"},
        RefusalCase{
            "NumberAsText", {{"width", "800"}}, "invalid type for window setting `width`: expected a number"},
        RefusalCase{"BooleanAsText",
                    {{"visible", "true"}},
                    "invalid type for window setting `visible`: expected a boolean"},
        RefusalCase{"NullForANonOptional",
                    {{"title", nullptr}},
                    "invalid type for window setting `title`: expected a string"},
        RefusalCase{"ErrorNamesTheSpellingUsed",
                    {{"min-width", false}},
                    "invalid type for window setting `min-width`: expected a number"},
        RefusalCase{"ThrottlingUnknown",
                    {{"backgroundThrottling", "never"}},
                    "invalid value for window setting `backgroundThrottling`: expected \"disabled\", "
                    "\"suspend\" or \"throttle\", got \"never\""},
        RefusalCase{"ScrollBarStyleUnknown",
                    {{"scrollBarStyle", "Default"}},
                    "invalid value for window setting `scrollBarStyle`: expected \"default\" or "
                    "\"fluentOverlay\", got \"Default\""},
        RefusalCase{"ColourChannelTooLarge",
                    {{"backgroundColor", {1, 2, 256}}},
                    "invalid value for window setting `backgroundColor`: colour channel 256 is not a byte"},
        RefusalCase{"ColourHexTooShort",
                    {{"backgroundColor", "#12345"}},
                    "invalid value for window setting `backgroundColor`: expected \"#rrggbb\" or "
                    "\"#rrggbbaa\", got \"#12345\""},
        RefusalCase{
            "ColourHexNotHex",
            {{"backgroundColor", "#12345g"}},
            "invalid value for window setting `backgroundColor`: \"#12345g\" is not a hexadecimal colour"},
        RefusalCase{"DataStoreTooShort",
                    {{"dataStoreIdentifier", Json::array({1, 2, 3})}},
                    "invalid value for window setting `dataStoreIdentifier`: expected 16 bytes, got 3"},
        RefusalCase{"MarginMissingHeight",
                    {{"preventOverflow", {{"width", 1}}}},
                    "invalid value for window setting `preventOverflow`: missing member `height`"},
        RefusalCase{"PositionMemberOfWrongType",
                    {{"trafficLightPosition", {{"x", 1}, {"y", "2"}}}},
                    "invalid type for window setting `trafficLightPosition`: in `y`: expected a number"},
        RefusalCase{"EffectsUnknownMember",
                    {{"windowEffects", {{"blur", 1}}}},
                    "invalid value for window setting `windowEffects`: unknown member `blur`"},
        // Values built in code may hold text that is not UTF-8; the error shows U+FFFD in its place.
        RefusalCase{"NotAnObjectNorUtf8", Json("a\xFF"),
                    "a window description must be an object, got \"a\xEF\xBF\xBD\""},
        RefusalCase{"ColourOfTextNotUtf8",
                    {{"backgroundColor", {"\xFF"}}},
                    "invalid value for window setting `backgroundColor`: expected 3 or 4 bytes, got "
                    "[\"\xEF\xBF\xBD\"]"},
        RefusalCase{"ColourChannelNotUtf8",
                    {{"backgroundColor", {1, 2, "\xC3"}}},
                    "invalid value for window setting `backgroundColor`: colour channel \"\xEF\xBF\xBD\" "
                    "is not a byte"},
        RefusalCase{"DataStoreElementNotUtf8",
                    {{"dataStoreIdentifier", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "\xFF"}}},
                    "invalid value for window setting `dataStoreIdentifier`: element \"\xEF\xBF\xBD\" is "
                    "not a byte"}),
    CaseName());

TEST(WindowSettingsReader, RefusesAProxyThatIsNotAnAbsoluteAddress) {
  const auto settings = read_window_settings({{"proxy-url", "127.0.0.1:3128"}});
  ASSERT_FALSE(settings);
  // The rest of the text is GLib's reason.
  EXPECT_THAT(settings.error().message,
              testing::StartsWith(
                  "invalid value for window setting `proxy-url`: invalid address `127.0.0.1:3128`: "));
}

// A description that is not an object is refused before any key is read, and the message shows the
// value as JSON text.
TEST(WindowSettingsReader, RefusesADescriptionThatIsNotAnObject) {
  const auto settings = read_window_settings(Json::array({"label"}));
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, "a window description must be an object, got [\"label\"]");
}

}  // namespace
}  // namespace veyra
