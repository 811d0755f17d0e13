/*
 * Answers the app service's commands. Name, version and identifier come from the running
 * application's package info and config, the framework version comes from a constant, and
 * bundle_type comes from the environment and dpkg's file list. The listener commands accept only
 * the event "back-button": a listener is accepted, but nothing here ever calls it.
 */
#include "veyra/shell/services/app/app_service.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "veyra/core/command_table.hpp"

namespace veyra::app {
namespace {

// The strings after a method name the page's argument keys, one for each parameter after the
// context.
constexpr Command kCommands[] = {
    {"name", handler<&AppService::app_name>},
    {"version", handler<&AppService::version>},
    {"veyra_version", handler<&AppService::veyra_version>},
    {"identifier", handler<&AppService::identifier>},
    // Reads the package database: off the main thread.
    {"bundle_type", handler<&AppService::bundle_type>, RunOn::worker},
    {"register_listener", handler<&AppService::register_listener, "event">},
    {"remove_listener", handler<&AppService::remove_listener, "event", "channelId">},
};

// Both listener commands share this check, so any other name is refused the same way; "resume",
// for example, fails with "the app service has no event `resume`".
Result<void> check_listener_event(std::string_view event) {
  if (event != "back-button") return fail("the app service has no event `" + std::string(event) + "`");
  return {};
}

}  // namespace

// A non-empty APPIMAGE wins before any file is read. Otherwise the executable's path is compared
// with dpkg's list of the package's files. A failed symlink read, an empty package name or one
// holding '/' gives none, so the name cannot form a path into another directory. A missing list
// file yields no lines and also gives none.
std::optional<std::string> detect_bundle_type(std::string_view package) {
  if (const char* image = std::getenv("APPIMAGE"); image != nullptr && *image != '\0') return "appimage";
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || package.empty() || package.find('/') != std::string_view::npos) return std::nullopt;
  std::ifstream list("/var/lib/dpkg/info/" + std::string(package) + ".list");
  // The whole line must match: a list line /usr/bin/app matches the executable /usr/bin/app but
  // not /usr/bin/app2.
  for (std::string line; std::getline(list, line);)
    if (line == exe.string()) return "deb";
  return std::nullopt;
}

std::span<const Command> AppService::commands() const {
  return kCommands;
}

Result<std::string> AppService::app_name(CommandContext& context) {
  return context.app().package_info().name;
}

Result<std::string> AppService::version(CommandContext& context) {
  return context.app().package_info().version.to_string();
}

Result<std::string> AppService::veyra_version(CommandContext&) {
  return std::string(kVeyraVersion);
}

Result<std::string> AppService::identifier(CommandContext& context) {
  return context.app().config().identifier;
}

Result<Json> AppService::bundle_type(CommandContext& context) {
  auto type = detect_bundle_type(context.app().package_info().name);
  return type ? Json(*type) : Json(nullptr);
}

Result<void> AppService::register_listener(CommandContext& context, std::string event) {
  // The event is checked first, so an unknown event is refused without reading the handler.
  if (auto checked = check_listener_event(event); !checked) return checked;
  // Read to refuse a malformed handler; dropping it releases the page's callback, which nothing
  // would ever call.
  if (auto channel = context.channel("handler"); !channel) return std::unexpected(channel.error());
  return {};
}

// The channel id is ignored: no listener was stored, so only the event name is checked.
Result<void> AppService::remove_listener(CommandContext&, std::string event, std::uint32_t) {
  return check_listener_event(event);
}

}  // namespace veyra::app
