/*
 * on_setup starts the backend set-up on the runtime and attaches the close handler to the splash
 * window. It then loads the embedded splash page into that window as a data URL and starts the
 * splash monitor.
 */
#include "src/lib/splash.hpp"

#include "context/app_context.hpp"
#include "kestrova_resources_embedded.hpp"
#include "src/lib/set_complete.hpp"
#include "src/lib/splash_monitor.hpp"
#include "veyra/runtime/runtime.hpp"

namespace kestrova {

std::string splash_address() {
  return std::string(kDataUrlPrefix) + veyra::percent_encode(resources::splash_html_text());
}

veyra::Result<void> on_setup(veyra::AppHandle& app) {
  app.runtime().spawn([app] { setup(app); });

  const auto splash = app.get_webview_window(kSplashLabel);
  // Without a splash window, set-up succeeds, but only the backend task runs.
  if (!splash) return {};

  splash->on_window_event([app](const veyra::WindowEvent& event) { on_splash_window_event(app, event); });

  auto address = veyra::Url::parse(splash_address());
  if (!address) veyra::fatal("failed to parse data URL: " + address.error().message);
  // A failed load ends set-up with its error before the monitor is started.
  if (auto loaded = splash->navigate(*address); !loaded) return loaded;

  app.runtime().spawn(monitor_splash(app));
  return {};
}

void on_splash_window_event(const veyra::AppHandle& app, const veyra::WindowEvent& event) {
  if (std::holds_alternative<veyra::window_event::CloseRequested>(event)) app.exit(0);
}

}  // namespace kestrova
