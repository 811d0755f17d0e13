#include "veyra/services/deep_link/deep_link_service.hpp"

#include "veyra/core/app.hpp"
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

bool DeepLinkService::handle(std::string_view command, Invoke& invoke) {
  if (command != "get_current") return false;
  std::lock_guard lock(mutex_);
  invoke.resolver().resolve(current_ ? Json(*current_) : Json());
  return true;
}

}  // namespace veyra::deep_link
