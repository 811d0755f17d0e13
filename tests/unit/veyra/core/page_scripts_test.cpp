// The scripts that the shell's own services add to every page, on the in-process backend.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/support/ipc_harness.hpp"

namespace veyra {
namespace {

using testing::IpcHarness;

TEST(ShellPageScripts, EveryWindowGetsThemWithThePlatformsPathSeparators) {
  IpcHarness harness;
  harness.run([&] {
    harness.backend->call_on_main([] {});
    for (const auto* label : {"main", "other"}) {
      SCOPED_TRACE(label);
      const auto scripts = harness.backend->window(label)->init_scripts;
      const auto has = [&](std::string_view part) {
        return std::ranges::any_of(scripts,
                                   [&](const std::string& s) { return s.find(part) != std::string::npos; });
      };
      EXPECT_TRUE(has("__VEYRA_EVENT_PLUGIN_INTERNALS__"));
      EXPECT_TRUE(has("data-veyra-drag-region"));
      EXPECT_TRUE(has("plugin:webview|print"));
      // The path script is handed the separators by a call appended to it.
      EXPECT_TRUE(std::ranges::any_of(
          scripts, [](const std::string& s) { return s.ends_with(R"()({"delimiter":":","sep":"/"});)"); }));
    }
  });
}

}  // namespace
}  // namespace veyra
