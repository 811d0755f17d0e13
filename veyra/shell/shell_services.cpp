/*
 * Assembles the shell's built-in services into one vector of owned Service objects, in a fixed
 * order from the event service to the menu service.
 */
#include "veyra/shell/shell_services.hpp"

#include <string>

#include "veyra/shell/services/app/app_service.hpp"
#include "veyra/shell/services/event/event_service.hpp"
#include "veyra/shell/services/image/image_service.hpp"
#include "veyra/shell/services/menu/menu_service.hpp"
#include "veyra/shell/services/path/path_service.hpp"
#include "veyra/shell/services/resources/resources_service.hpp"
#include "veyra/shell/services/webview/webview_service.hpp"
#include "veyra/shell/services/window/window_service.hpp"

namespace veyra {

// Each call constructs eight new instances, so two calls give independent sets; ownership passes
// to the caller through the unique_ptr elements.
std::vector<std::unique_ptr<Service>> make_shell_services() {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<event::EventService>());
  services.push_back(std::make_unique<resources::ResourcesService>());
  services.push_back(std::make_unique<window::WindowService>());
  services.push_back(std::make_unique<webview::WebviewService>());
  services.push_back(std::make_unique<path::PathService>());
  services.push_back(std::make_unique<app::AppService>());
  services.push_back(std::make_unique<image::ImageService>());
  services.push_back(std::make_unique<menu::MenuService>());
  // The vector is moved or elided on return, so no Service is copied.
  return services;
}

}  // namespace veyra
