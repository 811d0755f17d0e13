#include "veyra/services/deep_link/deep_link_service.hpp"

#include "veyra/core/app_handle.hpp"
#include "veyra/core/command_table.hpp"
#include "veyra/services/deep_link/schemes.hpp"

namespace veyra::deep_link {

DeepLinkService::DeepLinkService(std::vector<std::string> launch_args)
    : launch_args_(std::move(launch_args)) {}

// Cold, but for get_current: the links arrive at start and with later launches, not with a page's call.
[[gnu::cold]] Result<void> DeepLinkService::initialize(AppHandle& app, const Json& settings) {
  auto schemes = read_schemes(settings);
  if (!schemes) return std::unexpected(schemes.error());
  schemes_ = std::move(*schemes);
  open_links_among(app, launch_args_);
  return {};
}

[[gnu::cold]] void DeepLinkService::on_later_launch(AppHandle& app, const std::vector<std::string>& args) {
  open_links_among(app, args);
}

[[gnu::cold]] void DeepLinkService::open_links_among(AppHandle& app, const std::vector<std::string>& args) {
  // The program path is no address the system opened.
  const std::vector<std::string> opened(args.begin() + (args.empty() ? 0 : 1), args.end());
  auto links = deep_links_among(opened, schemes_);
  if (links.empty()) return;
  {
    // Current before the event goes out, so that a page that asks on hearing it gets these links.
    std::lock_guard lock(mutex_);
    current_ = links;
  }
  (void)app.emit(kNewUrlEvent, links);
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
