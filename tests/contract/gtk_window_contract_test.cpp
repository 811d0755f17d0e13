// The window interface's contract on GTK, with a real window manager: run by run_with_display.py,
// which starts Xvfb and openbox.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/contract/window_contract.hpp"
#include "veyra/backends/gtk/gtk_backend.hpp"
#include "veyra/shell/app.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

TEST(WindowContract, Gtk) {
  AppContext context;
  WindowSettings settings;
  settings.label = "contract";
  settings.visible = false;
  settings.url = CustomSchemeUrl{*Url::parse("about:blank")};
  context.config.windows = {settings};
  // The scenario waits on the main loop for every step, so it runs on a thread of its own, started once
  // the configured windows exist; it ends the loop however it ends.
  std::jthread scenario;
  auto backend = make_gtk_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  Builder builder(std::move(*backend));
  builder.worker_threads(1).enable_default_menu(false).setup([&scenario](AppHandle& app) -> Result<void> {
    scenario = std::jthread([app] {
      struct ExitAtEnd {
        const AppHandle& app;
        ~ExitAtEnd() { app.exit(0); }
      } exit_at_end{app};
      auto window = app.get_webview_window("contract");
      ASSERT_TRUE(window);
      contract::window_contract(*window, [](const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < give_up) {
          if (done()) return true;
          std::this_thread::sleep_for(20ms);
        }
        return done();
      });
    });
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(app->run_return(), 0);
}

}  // namespace
}  // namespace veyra
