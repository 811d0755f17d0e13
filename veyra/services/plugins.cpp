/*
 * Builds each plug-in service the builder takes, as a Service owned by the caller. The
 * single-instance and deep-link services get this process's launch arguments when they are made,
 * and the single-instance service also gets the current directory. The global-shortcut factory
 * only accepts an empty shortcut list and no handler.
 */
#include "veyra/services/plugins.hpp"

#include "veyra/base/launch_arguments.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/services/deep_link/deep_link_service.hpp"
#include "veyra/services/dialog/dialog_service.hpp"
#include "veyra/services/global_shortcut/global_shortcut_service.hpp"
#include "veyra/services/notification/notification_service.hpp"
#include "veyra/services/opener/opener_service.hpp"
#include "veyra/services/process/process_service.hpp"
#include "veyra/services/single_instance/single_instance_service.hpp"
#include "veyra/services/updater/updater_service.hpp"

namespace veyra::services {
std::unique_ptr<Service> single_instance(SecondInstanceCallback callback) {
  // The arguments and directory are read here, at construction, and are what a later launch hands
  // over.
  return std::make_unique<veyra::single_instance::SingleInstanceService>(
      std::move(callback), launch_arguments(), veyra::single_instance::current_directory());
}
std::unique_ptr<Service> deep_link() {
  return std::make_unique<veyra::deep_link::DeepLinkService>(launch_arguments());
}
std::unique_ptr<Service> global_shortcut(std::vector<std::string> shortcuts,
                                         std::function<void(AppHandle&, const std::string&)> handler) {
  // A non-empty list alone, or a handler alone, is enough to make this a contract violation.
  if (!shortcuts.empty() || handler)
    contract_violation("the global-shortcut service takes no shortcuts of the application's own");
  return std::make_unique<veyra::global_shortcut::GlobalShortcutService>();
}
std::unique_ptr<Service> notification() {
  return std::make_unique<veyra::notification::NotificationService>();
}
std::unique_ptr<Service> opener(bool open_links) {
  return std::make_unique<veyra::opener::OpenerService>(open_links);
}
// The options are moved into the service.
std::unique_ptr<Service> updater(updater::UpdaterOptions options) {
  return std::make_unique<veyra::updater::UpdaterService>(std::move(options));
}
std::unique_ptr<Service> dialog() {
  return std::make_unique<veyra::dialog::DialogService>();
}
std::unique_ptr<Service> process() {
  return std::make_unique<veyra::process::ProcessService>();
}

}  // namespace veyra::services
