#include "veyra/services/plugins.hpp"

#include "veyra/base/launch_arguments.hpp"
#include "veyra/core/script_service.hpp"
#include "veyra/services/deep_link/deep_link_service.hpp"
#include "veyra/services/opener/opener_service.hpp"
#include "veyra/services/process/process_service.hpp"
#include "veyra/services/single_instance/single_instance_service.hpp"
#include "veyra/services/updater/updater_service.hpp"
#include "veyra_services_embedded.hpp"

namespace veyra::services {
std::unique_ptr<Service> single_instance(SecondInstanceCallback callback) {
  return std::make_unique<veyra::single_instance::SingleInstanceService>(
      std::move(callback), launch_arguments(), veyra::single_instance::current_directory());
}
std::unique_ptr<Service> deep_link() {
  return std::make_unique<veyra::deep_link::DeepLinkService>(launch_arguments());
}
std::unique_ptr<Service> global_shortcut(std::vector<std::string>,
                                         std::function<void(AppHandle&, const std::string&)>) {
  return std::make_unique<ScriptService>("global-shortcut");
}
// The notification service so far only replaces the page's `window.Notification`.
std::unique_ptr<Service> notification() {
  return std::make_unique<ScriptService>("notification",
                                         std::vector{std::string(scripts::window_notification_js_text())});
}
std::unique_ptr<Service> opener(bool open_links) {
  return std::make_unique<veyra::opener::OpenerService>(open_links);
}
std::unique_ptr<Service> updater(updater::UpdaterOptions options) {
  return std::make_unique<veyra::updater::UpdaterService>(std::move(options));
}
std::unique_ptr<Service> dialog() {
  return std::make_unique<ScriptService>("dialog");
}
std::unique_ptr<Service> process() {
  return std::make_unique<veyra::process::ProcessService>();
}

}  // namespace veyra::services
