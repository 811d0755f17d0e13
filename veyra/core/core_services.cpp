#include "veyra/core/core_services.hpp"

#include <string>

#include "veyra/base/json.hpp"
#include "veyra/core/script_service.hpp"
#include "veyra/services/event/event_service.hpp"
#include "veyra/services/resources/resources_service.hpp"
#include "veyra/services/webview/webview_service.hpp"
#include "veyra/services/window/window_service.hpp"
#include "veyra_core_embedded.hpp"

namespace veyra {

std::vector<std::unique_ptr<Service>> make_core_services() {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<event::EventService>());
  services.push_back(std::make_unique<resources::ResourcesService>());
  services.push_back(std::make_unique<window::WindowService>());
  services.push_back(std::make_unique<webview::WebviewService>());
  // Path has no commands yet, only its page script: the platform's path separators (every platform
  // with a backend is POSIX).
  const Json separators{{"sep", "/"}, {"delimiter", ":"}};
  services.push_back(std::make_unique<ScriptService>(
      "path",
      std::vector{"(" + std::string(scripts::separators_js_text()) + ")(" + separators.dump() + ");"}));
  return services;
}

}  // namespace veyra
