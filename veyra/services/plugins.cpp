#include "veyra/services/plugins.hpp"

#include "veyra/services/deep_link/deep_link_service.hpp"
#include "veyra/services/launch_arguments.hpp"
#include "veyra/services/notification/notification_service.hpp"
#include "veyra/services/opener/opener_service.hpp"
#include "veyra/services/single_instance/single_instance_service.hpp"

namespace veyra::services {
namespace {

// A service that takes part in start-up and exit but offers pages no command yet.
class NamedService final : public Service {
 public:
  explicit NamedService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Service> single_instance(SecondInstanceCallback callback) {
  return std::make_unique<veyra::single_instance::SingleInstanceService>(std::move(callback), launch_arguments(),
                                                                  veyra::single_instance::current_directory());
}
std::unique_ptr<Service> deep_link() { return std::make_unique<veyra::deep_link::DeepLinkService>(launch_arguments()); }
std::unique_ptr<Service> global_shortcut(std::vector<std::string>, std::function<void(AppHandle&, const std::string&)>) {
  return std::make_unique<NamedService>("global-shortcut");
}
std::unique_ptr<Service> notification() { return std::make_unique<veyra::notification::NotificationService>(); }
std::unique_ptr<Service> opener(bool open_links) { return std::make_unique<veyra::opener::OpenerService>(open_links); }
std::unique_ptr<Service> updater() { return std::make_unique<NamedService>("updater"); }
std::unique_ptr<Service> dialog() { return std::make_unique<NamedService>("dialog"); }
std::unique_ptr<Service> process() { return std::make_unique<NamedService>("process"); }

}  // namespace veyra::services
