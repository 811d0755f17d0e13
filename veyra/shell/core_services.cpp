/*
 * Creates one instance of each of the eight core services and returns them in a fixed order, owned
 * through unique_ptr so that the caller takes them over by moving the vector.
 */
#include "veyra/shell/core_services.hpp"

#include <string>

#include "veyra/services/app/app_service.hpp"
#include "veyra/services/event/event_service.hpp"
#include "veyra/services/image/image_service.hpp"
#include "veyra/services/menu/menu_service.hpp"
#include "veyra/services/path/path_service.hpp"
#include "veyra/services/resources/resources_service.hpp"
#include "veyra/services/webview/webview_service.hpp"
#include "veyra/services/window/window_service.hpp"

namespace veyra {

std::vector<std::unique_ptr<Service>> make_core_services() {
  std::vector<std::unique_ptr<Service>> services;
  // The order of these calls is the order of the returned vector, from the event service first to
  // the menu service last; a caller that walks the vector in order meets them that way.
  services.push_back(std::make_unique<event::EventService>());
  services.push_back(std::make_unique<resources::ResourcesService>());
  services.push_back(std::make_unique<window::WindowService>());
  services.push_back(std::make_unique<webview::WebviewService>());
  services.push_back(std::make_unique<path::PathService>());
  services.push_back(std::make_unique<app::AppService>());
  services.push_back(std::make_unique<image::ImageService>());
  services.push_back(std::make_unique<menu::MenuService>());
  return services;
}

}  // namespace veyra
