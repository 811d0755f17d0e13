// The splash monitor's passes and endings, driven directly with a short period.

#include "src/lib/splash_monitor.hpp"

#include <gtest/gtest.h>

#include "tests/unit/support/client_harness.hpp"
#include "veyra/runtime/runtime.hpp"

namespace kestrova::testing {
namespace {

constexpr auto kPeriod = 20ms;

std::size_t count(const std::vector<std::string>& lines, std::string_view line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// The client with a set-up hook that does nothing, so only the test touches the windows.
struct QuietClient : ClientHarness {
  explicit QuietClient(const std::function<void(veyra::AppContext&)>& edit = {})
      : ClientHarness(edit, [](veyra::AppHandle&) { return veyra::Result<void>(); }) {}

  std::vector<std::string> run_monitor(
      const std::function<void(veyra::AppHandle, std::future<void>&)>& scenario) {
    ::testing::internal::CaptureStdout();
    std::jthread driver([&] {
      auto app_handle = app->handle();
      // The monitor starts once the configured windows exist, as the set-up hook starts it.
      const auto configured = app_handle.config().windows.size();
      backend->wait_until([&] { return app_handle.window_labels().size() == configured; }, 5s);
      auto ended = std::make_shared<std::promise<void>>();
      auto future = ended->get_future();
      app_handle.runtime().spawn(
          [](veyra::AppHandle a, std::shared_ptr<std::promise<void>> done) -> asio::awaitable<void> {
            co_await monitor_splash(a, kPeriod);
            done->set_value();
          }(app_handle, ended));
      scenario(app_handle, future);
      EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << "the monitor did not end";
      app_handle.exit(0);
    });
    app->run_return();
    driver.join();
    return lines(::testing::internal::GetCapturedStdout());
  }
};

TEST(Monitor, WithoutASplashWindowItSaysSoOnceAndLoadsNothing) {
  QuietClient client([](veyra::AppContext& c) { drop_window(c, kSplashLabel); });
  const auto out = client.run_monitor([](veyra::AppHandle, std::future<void>&) {});
  EXPECT_EQ(out, (std::vector<std::string>{"Splash not found, stopping monitoring."}));
  EXPECT_EQ(client.backend->window("main")->loads.size(), 1u);
}

TEST(Monitor, AHiddenSplashWindowEndsItWithTheDestroyedLine) {
  QuietClient client([](veyra::AppContext& c) { c.config.windows[1].visible = false; });
  const auto out = client.run_monitor([](veyra::AppHandle, std::future<void>&) {});
  EXPECT_EQ(out, (std::vector<std::string>{"Splash destroyed, stopping monitoring."}));
}

TEST(Monitor, ReloadsTheMainWindowWhileTheSplashIsVisible) {
  QuietClient client;
  const auto out = client.run_monitor([&](veyra::AppHandle app, std::future<void>&) {
    ASSERT_TRUE(
        client.backend->wait_until([&] { return client.backend->window("main")->loads.size() >= 4; }, 5s));
    (void)app.get_webview_window("splash")->hide();
  });
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.back(), "Splash destroyed, stopping monitoring.");
  EXPECT_EQ(count(out, "Attempted to reload main window..."), out.size() - 1);
  const auto main = client.backend->window("main");
  for (const auto& url : main->loads) EXPECT_EQ(url, frontend_address_text());
}

TEST(Monitor, WaitsQuietlyForAMissingMainWindowUntilTheSplashIsGone) {
  QuietClient client([](veyra::AppContext& c) {
    // A third window keeps the client running once the splash window is gone.
    c.config.windows[0].label = "other";
  });
  const auto out = client.run_monitor([&](veyra::AppHandle app, std::future<void>& ended) {
    EXPECT_EQ(ended.wait_for(10 * kPeriod), std::future_status::timeout);
    (void)app.get_webview_window("splash")->destroy();
  });
  // It ends with the "not found" line, or silently when the destruction overtook its visibility
  // question; it never reloads.
  EXPECT_LE(out.size(), 1u);
  for (const auto& line : out) EXPECT_EQ(line, "Splash not found, stopping monitoring.");
}

TEST(Monitor, PrefersTheDevelopmentAddress) {
  QuietClient client(
      [](veyra::AppContext& c) { c.config.build.dev_url = *veyra::Url::parse("http://localhost:1420/"); });
  client.run_monitor([&](veyra::AppHandle app, std::future<void>&) {
    ASSERT_TRUE(
        client.backend->wait_until([&] { return client.backend->window("main")->loads.size() >= 2; }, 5s));
    (void)app.get_webview_window("splash")->hide();
  });
  EXPECT_EQ(client.backend->window("main")->loads.at(1), "http://localhost:1420/");
}

TEST(Monitor, WithNeitherAddressTheMainWindowAddressIsAnError) {
  QuietClient client([](veyra::AppContext& c) { c.config.build = {}; });
  // Run and ended like every client, so that its exit handling removes what it set up.
  client.run_then_exit([&] {
    try {
      get_main_window_url(client.handle());
      ADD_FAILURE() << "expected an error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Neither `devUrl` nor `frontendDist` are set in veyra.conf.json");
    }
  });
}

}  // namespace
}  // namespace kestrova::testing
