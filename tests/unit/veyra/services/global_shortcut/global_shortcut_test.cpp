// The global-shortcut service on the in-process desktop: what it grabs, what the page's channel hears,
// its errors, and that a page's shortcuts go with the page.
#include <gtest/gtest.h>

#include "tests/unit/support/app_harness.hpp"
#include "veyra/services/plugins.hpp"

namespace veyra::global_shortcut {
namespace {

using namespace std::chrono_literals;
using kestrova::testing::error_of;

// The page's channel id. Registering names it in the handler as "__CHANNEL__:7", and heard() keeps
// only callbacks with this id.
constexpr std::uint32_t kChannel = 7;
const KeyCombo kCtrlShiftK{KeyCombo::control | KeyCombo::shift, "k"};
const KeyCombo kAltF4{KeyCombo::alt, "F4"};

struct ShortcutApp : kestrova::testing::AppHarness {
  ShortcutApp() : AppHarness([](Builder& builder) { builder.plugin(services::global_shortcut({}, {})); }) {}
  InprocDesktop& desktop() { return backend->desktop(); }
  InvokeResponse call(const std::string& command, Json args) {
    return AppHarness::call("main", "plugin:global-shortcut|" + command, std::move(args));
  }
  InvokeResponse register_shortcuts(Json shortcuts) {
    return call("register", {{"shortcuts", std::move(shortcuts)},
                             {"handler", "__CHANNEL__:" + std::to_string(kChannel)}});
  }
  // Collects the "message" of each callback on window "main" for kChannel, in the order they
  // reached the window.
  std::vector<Json> heard() {
    std::vector<Json> messages;
    const auto main = backend->window("main");
    for (const auto& callback : main->callbacks)
      if (callback.id == kChannel && callback.value.contains("message"))
        messages.push_back(callback.value["message"]);
    return messages;
  }
};

TEST(GlobalShortcut, PressAndReleaseReachThePageUntilUnregistered) {
  ShortcutApp app;
  app.run([&] {
    ASSERT_EQ(error_of(app.register_shortcuts({"CommandOrControl+Shift+K", "Alt+F4"})), "");
    // "CommandOrControl" grabs Control on this desktop, and the grabs follow the order registered.
    EXPECT_EQ(app.desktop().grabbed_keys(), (std::vector<KeyCombo>{kCtrlShiftK, kAltF4}));
    // is_registered matches whatever the letter case or the alias spelling, but "Ctrl+K" is a
    // different combination.
    EXPECT_EQ(std::get<Json>(app.call("is_registered", {{"shortcut", "ctrl+shift+K"}}).value), true);
    EXPECT_EQ(std::get<Json>(app.call("is_registered", {{"shortcut", "Ctrl+K"}}).value), false);

    app.desktop().simulate_key(kCtrlShiftK, KeyState::pressed);
    app.desktop().simulate_key(kCtrlShiftK, KeyState::released);
    // Key events reach the page asynchronously, so the test waits for both.
    ASSERT_TRUE(app.backend->wait_until([&] { return app.heard().size() == 2; }, 5s));
    const auto heard = app.heard();
    // The event names the shortcut as it was registered, not as pressed. Press and release share
    // one id.
    EXPECT_EQ(heard[0]["shortcut"], "CommandOrControl+Shift+K");
    EXPECT_EQ(heard[0]["state"], "Pressed");
    EXPECT_EQ(heard[1]["state"], "Released");
    EXPECT_EQ(heard[0]["id"], heard[1]["id"]);

    // Unregistering works with another spelling of the same combination.
    ASSERT_EQ(error_of(app.call("unregister", {{"shortcuts", {"Control+Shift+K"}}})), "");
    EXPECT_EQ(app.desktop().grabbed_keys(), std::vector<KeyCombo>{kAltF4});
    EXPECT_EQ(std::get<Json>(app.call("is_registered", {{"shortcut", "CommandOrControl+Shift+K"}}).value),
              false);
    app.desktop().simulate_key(kCtrlShiftK, KeyState::pressed);
    // An empty round trip through the main thread gives a wrongly sent event the time to arrive.
    app.backend->call_on_main([] {});
    EXPECT_EQ(app.heard().size(), 2u);
  });
}

TEST(GlobalShortcut, RefusesTakenRepeatedAndUnreadableShortcutsGrabbingNone) {
  ShortcutApp app;
  app.run([&] {
    ASSERT_EQ(error_of(app.register_shortcuts({"Ctrl+Shift+K"})), "");
    // A duplicate is found across spellings, and the error names both.
    EXPECT_EQ(error_of(app.register_shortcuts({"Alt+F4", "CommandOrControl+Shift+K"})),
              "the shortcut \"CommandOrControl+Shift+K\" is already registered as \"Ctrl+Shift+K\"");
    // Simulates another application already holding Alt+X.
    app.desktop().take_key({KeyCombo::alt, "x"});
    EXPECT_NE(error_of(app.register_shortcuts({"Alt+F4", "Alt+X"}))
                  .find("could not register the shortcut \"Alt+X\": the key combination is taken by another "
                        "application"),
              std::string::npos);
    // The error names element 1, the unreadable shortcut.
    EXPECT_EQ(error_of(app.register_shortcuts({"Alt+F4", "Ctrl+Banana"})),
              "invalid args `shortcuts` for command `plugin:global-shortcut|register`: in element 1: invalid "
              "shortcut "
              "\"Ctrl+Banana\": unknown "
              "key \"Banana\"");
    // Nothing of a refused call stays grabbed.
    EXPECT_EQ(app.desktop().grabbed_keys(), std::vector<KeyCombo>{kCtrlShiftK});
    EXPECT_EQ(error_of(app.call("unregister", {{"shortcuts", {"Alt+F4"}}})),
              "the shortcut \"Alt+F4\" is not registered");
  });
}

// Once the desktop refuses grabs, every command fails with the desktop's own reason, even
// unregister and is_registered.
TEST(GlobalShortcut, EveryCommandFailsWhereTheDesktopLetsNoApplicationGrabKeys) {
  ShortcutApp app;
  app.run([&] {
    const std::string why = "global shortcuts need an X11 session";
    app.desktop().refuse_key_grabs(why);
    const std::pair<const char*, Json> calls[] = {
        {"register", {{"shortcuts", {"Ctrl+Shift+K"}}, {"handler", "__CHANNEL__:7"}}},
        {"unregister", {{"shortcuts", {"Ctrl+Shift+K"}}}},
        {"is_registered", {{"shortcut", "Ctrl+Shift+K"}}},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(error_of(app.call(command, args)), why) << command;
    EXPECT_TRUE(app.desktop().grabbed_keys().empty());
  });
}

TEST(GlobalShortcut, ThePagesShortcutsGoWithThePage) {
  ShortcutApp app;
  app.run([&] {
    ASSERT_EQ(error_of(app.register_shortcuts({"Ctrl+Shift+K", "Alt+F4"})), "");
    const auto main = app.handle().get_webview_window("main");
    // Navigating to its current URL still counts as a new page, and its shortcuts are released
    // asynchronously.
    ASSERT_TRUE(main->navigate(*Url::parse(app.backend->window("main")->url)));
    ASSERT_TRUE(app.backend->wait_until([&] { return app.desktop().grabbed_keys().empty(); }, 5s));
    // The next page registers them afresh.
    EXPECT_EQ(error_of(app.register_shortcuts({"Ctrl+Shift+K"})), "");
    EXPECT_EQ(app.desktop().grabbed_keys(), std::vector<KeyCombo>{kCtrlShiftK});
  });
  // After run ends, the remaining grab is released with the application.
  EXPECT_TRUE(app.desktop().grabbed_keys().empty()) << "released at exit";
}

}  // namespace
}  // namespace veyra::global_shortcut
