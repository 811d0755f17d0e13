#include "src/lib/splash.hpp"

#include "context/app_context.hpp"
#include "kestrova_resources_embedded.hpp"
#include "src/lib/monitor.hpp"
#include "src/lib/set_complete.hpp"
#include "veyra/runtime/runtime.hpp"

namespace kestrova {

std::string percent_encode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    if (unreserved) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string splash_address() {
  return std::string(kDataUrlPrefix) + percent_encode(resources::splash_html_text());
}

veyra::Result<void> on_setup(veyra::AppHandle& app) {
  app.runtime().spawn([app] { setup(app); });

  const auto splash = app.get_webview_window(kSplashLabel);
  if (!splash) return {};

  splash->on_window_event([app](const veyra::WindowEvent& event) { on_splash_window_event(app, event); });

  auto address = veyra::Url::parse(splash_address());
  if (!address) veyra::fatal("failed to parse data URL: " + address.error().message);
  if (auto loaded = splash->navigate(*address); !loaded) return loaded;

  app.runtime().spawn(monitor_splash(app));
  return {};
}

void on_splash_window_event(const veyra::AppHandle& app, const veyra::WindowEvent& event) {
  if (std::holds_alternative<veyra::window_event::CloseRequested>(event)) app.exit(0);
}

}  // namespace kestrova
