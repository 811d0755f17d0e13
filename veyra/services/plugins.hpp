#pragma once
// The plug-in services an application can register, in the form the builder takes them. Each service
// offers its page commands under "plugin:<name>|...".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "veyra/core/app_handle.hpp"
#include "veyra/core/service.hpp"
#include "veyra/services/updater/updater.hpp"

namespace veyra::services {

// Called on a worker thread for each later launch: its arguments (program path first) and directory.
using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Service> single_instance(SecondInstanceCallback callback);
std::unique_ptr<Service> deep_link();
// Pages register the shortcuts: the application's own `shortcuts` and `handler` must be empty.
std::unique_ptr<Service> global_shortcut(std::vector<std::string> shortcuts,
                                         std::function<void(AppHandle&, const std::string&)> handler);
std::unique_ptr<Service> notification();
// With `open_links` on, links that would open a new browsing context go to the opener.
std::unique_ptr<Service> opener(bool open_links);
// The options are the shipped client's by default; client variants for tests change them.
std::unique_ptr<Service> updater(updater::UpdaterOptions options = {});
std::unique_ptr<Service> dialog();
std::unique_ptr<Service> process();

}  // namespace veyra::services
