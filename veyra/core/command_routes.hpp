#pragma once
// Where a page's command goes: to a row of the application's own table, called by its bare name, or
// to a row of a service's table, called "plugin:<service>|<command>". Made once, when the application
// is built; read on the main thread for every call.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::detail {

// What a service's command key starts with.
inline constexpr std::string_view kServicePrefix = "plugin:";

class CommandRoutes {
 public:
  struct Route {
    Service* service;
    const Command* row;
  };

  // The rows must live as long as the routes; a key declared twice breaks the caller's contract.
  CommandRoutes(const std::vector<std::unique_ptr<Service>>& services, std::span<const Command> app_commands);
  // The routes point into the object itself.
  CommandRoutes(const CommandRoutes&) = delete;
  CommandRoutes& operator=(const CommandRoutes&) = delete;

  // The route of `command`, or null when there is none.
  const Route* find(std::string_view command) const {
    const auto it = routes_.find(command);
    return it == routes_.end() ? nullptr : &it->second;
  }
  // Why `command`, which has no route, is refused: an unknown service, or an unknown command.
  [[gnu::cold]] std::string not_found(std::string_view command) const;
  [[gnu::cold]] static std::string command_not_found(std::string_view command);

 private:
  // What the application's own rows are called on: they are free functions, so it holds nothing.
  class AppCommands final : public Service {
   public:
    std::string_view name() const override { return {}; }
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };

  void add(std::string key, Service& service, const Command& row);

  AppCommands app_commands_;
  std::vector<std::string_view> service_names_;
  std::unordered_map<std::string, Route, KeyHash, std::equal_to<>> routes_;
};

}  // namespace veyra::detail
