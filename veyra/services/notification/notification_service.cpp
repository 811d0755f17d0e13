#include "veyra/services/notification/notification_service.hpp"

#include "veyra_services_embedded.hpp"

namespace veyra::notification {

std::vector<std::string> NotificationService::page_scripts() const {
  return {std::string(scripts::window_notification_js_text())};
}

}  // namespace veyra::notification
