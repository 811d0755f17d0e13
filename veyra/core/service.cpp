/*
 * Gives each optional Service hook its default: launch and initialize succeed doing nothing, there
 * are no commands, no link handling and no page scripts, and the later-launch and exit callbacks
 * are empty.
 */
#include "veyra/core/service.hpp"

namespace veyra {

Result<void> Service::launch(const AppSettings&) {
  return {};
}
Result<void> Service::initialize(AppHandle&, const Json&) {
  return {};
}
std::span<const Command> Service::commands() const {
  return {};
}
std::optional<Service::LinkCall> Service::new_window_link(const Url&) const {
  return std::nullopt;
}
void Service::on_later_launch(AppHandle&, const std::vector<std::string>&) {}
std::vector<std::string> Service::page_scripts() const {
  return {};
}
void Service::on_exit(AppHandle&) {}

}  // namespace veyra
