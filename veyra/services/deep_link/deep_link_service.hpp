#pragma once
// Deep links: addresses of the application's own URL schemes that the system opens with it. On Linux
// the system starts the application with the address as an argument (the installed desktop entry
// registers the schemes); a launch while an instance runs reaches that instance through the
// single-instance service instead.
//
// Pages ask for the current links with "plugin:deep-link|get_current" and hear new ones as the event
// "deep-link://new-url".

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::deep_link {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLinkService final : public Service {
 public:
  // `launch_args`: this launch's arguments, the program path first.
  explicit DeepLinkService(std::vector<std::string> launch_args);

  std::string_view name() const override { return "deep-link"; }
  Result<void> initialize(AppHandle& app, const Json& settings) override;
  // On Linux the desktop opens a link of the schemes by starting the application again: the links
  // among a later launch's arguments are opened links like those of the first launch.
  void on_later_launch(AppHandle& app, const std::vector<std::string>& args) override;
  std::span<const Command> commands() const override;

  Result<Json> get_current(CommandContext& context);

 private:
  // The links of the schemes among `args` (program path first) become the current ones, and pages and
  // listeners hear of them.
  void open_links_among(AppHandle& app, const std::vector<std::string>& args);

  std::vector<std::string> launch_args_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;  // guarded by mutex_
};

}  // namespace veyra::deep_link
