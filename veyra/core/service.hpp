#pragma once
// A service offers pages the commands "plugin:<name>|<command>" and may take part in start-up and exit.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"

namespace veyra {

class AppHandle;
struct AppSettings;
class CommandContext;
class Service;

// Where a command's handler runs: on the main thread, where calls arrive and windows may be touched,
// or on a worker of the runtime, for work that blocks.
enum class RunOn { main_thread, worker };

// One row of a service's command table (see command_table.hpp).
struct Command {
  std::string_view name;
  void (*run)(Service& service, CommandContext& context);
  RunOn on = RunOn::main_thread;
};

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
  // The commands pages may call, looked up once when the application is built. The table must live
  // as long as the service.
  virtual std::span<const Command> commands() const;
  // A command of this service that a link asking for a new browsing context (target "_blank",
  // window.open) becomes, or none when the service does not take such links. The command is judged
  // by the grant tables like one the page sent itself.
  struct LinkCall {
    std::string command;
    Json args;
  };
  virtual std::optional<LinkCall> new_window_link(const Url& target) const;
  // A later launch has handed this running instance its arguments (program path first). Worker
  // thread, one launch at a time, before the application's own second-instance callback.
  virtual void on_later_launch(AppHandle& app, const std::vector<std::string>& args);
  // Scripts this service adds to every page, after the framework's own.
  virtual std::vector<std::string> page_scripts() const;
  // At the orderly end of the process, in reverse registration order.
  virtual void on_exit(AppHandle& app);
};

}  // namespace veyra
