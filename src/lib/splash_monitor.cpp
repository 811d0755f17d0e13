/*
 * Keeps reloading the main window while the splash window stays visible. Each round checks the
 * splash window, then navigates the main window, if it exists, to the address taken from the build
 * config, and sleeps one period. Monitoring ends when the splash window is missing, hidden or
 * unreadable, or when the address will not parse or load.
 */
#include "src/lib/splash_monitor.hpp"

#include <stdexcept>

#include "context/app_context.hpp"
#include "veyra/base/lines.hpp"
#include "veyra/runtime/runtime.hpp"

namespace kestrova {
namespace {

// A file list is joined with commas, so {"a.html", "b.js"} gives "a.html,b.js" and an empty list
// gives "".
std::string frontend_text(const veyra::FrontendDist& dist) {
  if (const auto* url = std::get_if<veyra::Url>(&dist)) return url->str();
  if (const auto* path = std::get_if<std::string>(&dist)) return *path;
  std::string files;
  for (const auto& file : std::get<std::vector<std::string>>(dist))
    files += (files.empty() ? "" : ",") + file;
  return files;
}

}  // namespace

std::string get_main_window_url(const veyra::AppHandle& app) {
  const auto& build = app.config().build;
  // The development address wins even when a front-end dist is also set.
  if (build.dev_url) return build.dev_url->str();
  if (build.frontend_dist) return frontend_text(*build.frontend_dist);
  throw std::runtime_error("Neither `devUrl` nor `frontendDist` are set in veyra.conf.json");
}

asio::awaitable<void> monitor_splash(veyra::AppHandle app, std::chrono::steady_clock::duration period) {
  for (;;) {
    {
      const auto splash = app.get_webview_window(kSplashLabel);
      if (!splash) {
        veyra::out_line("Splash not found, stopping monitoring.");
        co_return;
      }
      const auto visible = splash->is_visible();
      // An empty answer means visibility could not be read; this stops quietly, unlike the hidden
      // case below.
      if (!visible) co_return;
      if (!*visible) {
        veyra::out_line("Splash destroyed, stopping monitoring.");
        co_return;
      }
    }
    // Without a main window the round only sleeps; the address is read afresh each round.
    if (const auto main = app.get_webview_window(kMainLabel)) {
      const auto address = veyra::Url::parse(get_main_window_url(app));
      if (!address) co_return;
      if (!main->navigate(*address)) co_return;
      veyra::out_line("Attempted to reload main window...");
    }
    co_await veyra::Runtime::sleep(period);
  }
}

}  // namespace kestrova
