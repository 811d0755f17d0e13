#pragma once
// The shell's application service: "plugin:app|name", "version", "veyra_version", "identifier",
// "bundle_type", and the service listener of "register_listener" / "remove_listener".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veyra/core/service.hpp"

namespace veyra::app {

// The framework's own version, which pages read as `getVeyraVersion`.
inline constexpr std::string_view kVeyraVersion = "0.1.0";

// How the running program was installed: "deb" when the package of `package` lists the executable,
// "appimage" when it runs from an AppImage; none when it was not installed as a package (a build
// tree, a plain copy).
std::optional<std::string> detect_bundle_type(std::string_view package);

class AppService final : public Service {
 public:
  std::string_view name() const override { return "app"; }
  std::span<const Command> commands() const override;

  Result<std::string> app_name(CommandContext& context);
  Result<std::string> version(CommandContext& context);
  Result<std::string> veyra_version(CommandContext& context);
  Result<std::string> identifier(CommandContext& context);
  // Null when the program was not installed as a package.
  Result<Json> bundle_type(CommandContext& context);
  // The only event is "back-button", which no desktop has: a listener is accepted and never called.
  Result<void> register_listener(CommandContext& context, std::string event);
  Result<void> remove_listener(CommandContext& context, std::string event, std::uint32_t channel_id);
};

}  // namespace veyra::app
