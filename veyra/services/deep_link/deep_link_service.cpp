#include "veyra/services/deep_link/deep_link_service.hpp"

#include "veyra/core/app.hpp"
#include "veyra/core/command_table.hpp"
#include "veyra/services/deep_link/schemes.hpp"

namespace veyra::deep_link {

DeepLinkService::DeepLinkService(std::vector<std::string> launch_args)
    : launch_args_(std::move(launch_args)) {}

Result<void> DeepLinkService::initialize(AppHandle& app, const Json& settings) {
  auto schemes = read_schemes(settings);
  if (!schemes) return std::unexpected(schemes.error());
  schemes_ = std::move(*schemes);

  // The program path is no address the system opened.
  const std::vector<std::string> args(launch_args_.begin() + (launch_args_.empty() ? 0 : 1),
                                      launch_args_.end());
  auto links = deep_links_among(args, schemes_);
  if (links.empty()) return {};
  (void)app.emit(kNewUrlEvent, links);
  std::lock_guard lock(mutex_);
  current_ = std::move(links);
  return {};
}

std::span<const Command> DeepLinkService::commands() const {
  static constexpr Command kCommands[] = {
      {"get_current", handler<&DeepLinkService::get_current>},
  };
  return kCommands;
}

Result<Json> DeepLinkService::get_current(CommandContext&) {
  std::lock_guard lock(mutex_);
  return current_ ? Json(*current_) : Json();
}

}  // namespace veyra::deep_link
