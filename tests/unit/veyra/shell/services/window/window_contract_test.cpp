// The window interface's contract on the in-process backend.
#include "tests/contract/window_contract.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/unit/support/inproc_app.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// Runs the shared window contract against one hidden window set up in the app's config, letting
// the in-process backend wait on each of the contract's conditions with a two-second limit.
TEST(WindowContract, InProcess) {
  AppContext context;
  WindowSettings settings;
  settings.label = "contract";
  settings.visible = false;
  context.config.windows = {settings};
  testing::InprocApp app(std::move(context));
  app.run_then_exit([&] {
    auto window = app.handle().get_webview_window("contract");
    // Ends this check early if no window exists under the label given in the settings.
    ASSERT_TRUE(window);
    contract::window_contract(
        *window, [&](const std::function<bool()>& done) { return app.backend->wait_until(done, 2s); });
  });
}

}  // namespace
}  // namespace veyra
