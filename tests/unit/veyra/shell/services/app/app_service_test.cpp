// "plugin:app|…" from a page on the in-process backend.
#include "veyra/shell/services/app/app_service.hpp"

#include <gtest/gtest.h>

#include "tests/unit/support/shell_harness.hpp"

namespace veyra {
namespace {

using testing::ShellHarness;

TEST(AppService, AnswersTheApplicationsIdentity) {
  // The harness is given the names of the app commands this test calls, the two listener commands
  // among them.
  ShellHarness harness({"plugin:app|name", "plugin:app|version", "plugin:app|veyra_version",
                        "plugin:app|identifier", "plugin:app|bundle_type", "plugin:app|register_listener",
                        "plugin:app|remove_listener"});
  harness.run_then_exit([&] {
    // Name, version and identifier come from the harness's application configuration, while
    // veyra_version is compared with the library's own constant.
    EXPECT_EQ(harness.answer("plugin:app|name", Json::object()), "kestrel");
    EXPECT_EQ(harness.answer("plugin:app|version", Json::object()), "1.2.3");
    EXPECT_EQ(harness.answer("plugin:app|veyra_version", Json::object()), app::kVeyraVersion);
    EXPECT_EQ(harness.answer("plugin:app|identifier", Json::object()), "org.example.kestrel");
    // A test binary is installed by no package.
    EXPECT_EQ(harness.answer("plugin:app|bundle_type", Json::object()), nullptr);

    // Registering answers null; the handler is a "__CHANNEL__:n" string naming the page channel
    // the event would be delivered to.
    EXPECT_EQ(harness.answer("plugin:app|register_listener",
                             {{"event", "back-button"}, {"handler", "__CHANNEL__:7"}}),
              nullptr);
    // Removal names the channel by its number, 7, the same channel the registration above gave as
    // "__CHANNEL__:7".
    EXPECT_EQ(harness.answer("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 7}}),
              nullptr);
    std::string error;
    // An event name the service does not know is refused with an error that quotes it.
    harness.answer("plugin:app|register_listener", {{"event", "resumed"}, {"handler", "__CHANNEL__:8"}},
                   &error);
    EXPECT_EQ(error, "the app service has no event `resumed`");
    // A handler that is a number rather than a channel string is refused, and the error names the
    // `handler` argument.
    harness.answer("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 3}}, &error);
    EXPECT_NE(error.find("`handler`"), std::string::npos) << error;
  });
}

TEST(AppService, AnAppImageSaysSo) {
  ::setenv("APPIMAGE", "/opt/Kestrel.AppImage", 1);
  // With APPIMAGE set, the bundle type is "appimage" whatever the application name.
  EXPECT_EQ(app::detect_bundle_type("kestrel"), "appimage");
  ::unsetenv("APPIMAGE");
  // Once the variable is gone, the test binary has no bundle type at all.
  EXPECT_EQ(app::detect_bundle_type("kestrel"), std::nullopt);
}

}  // namespace
}  // namespace veyra
