#pragma once
// A service offers pages the commands "plugin:<name>|<command>" and may take part in start-up and exit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/invoke.hpp"
#include "veyra/core/json.hpp"
#include "veyra/core/result.hpp"

namespace veyra {

class AppHandle;
struct AppSettings;

class Service {
 public:
  virtual ~Service() = default;

  virtual std::string_view name() const = 0;
  // Once, while the application is built, in registration order, before the backend exists: no
  // display has been opened yet. A service may end the process here (a later launch that has handed
  // itself over to the running instance). An error stops the build.
  virtual Result<void> launch(const AppSettings& config);
  // Once, while the application is built, in registration order, with the service's entry of the
  // configuration (null when it has none). An error stops the build.
  virtual Result<void> initialize(AppHandle& app, const Json& settings);
  // A command that the authority admitted. False: the service has no such command.
  virtual bool handle(std::string_view command, Invoke& invoke);
  // A command of this service that a link asking for a new browsing context (target "_blank",
  // window.open) becomes, or none when the service does not take such links. The command is judged
  // by the grant tables like one the page sent itself.
  struct LinkCall {
    std::string command;
    Json args;
  };
  virtual std::optional<LinkCall> new_window_link(const Url& target) const;
  // Scripts this service adds to every page, after the framework's own.
  virtual std::vector<std::string> page_scripts() const;
  // At the orderly end of the process, in reverse registration order.
  virtual void on_exit(AppHandle& app);
};

}  // namespace veyra
