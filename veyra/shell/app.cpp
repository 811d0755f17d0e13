#include "veyra/shell/app.hpp"

#include <iterator>

#include "veyra/core/app_core.hpp"
#include "veyra/shell/shell_services.hpp"

namespace veyra {

Error App::run() {
  const auto code = core_->run_loop();
  if (!code) return code.error();
  if (core_->restart_requested()) return core_->relaunch();
  end_process(*code);
}

Result<int> App::run_return() {
  auto code = core_->run_loop();
  // The process goes on, so nothing may keep the application alive beyond its owner's handles. (run
  // ends the process at once, leaving the tasks that still run, such as a download, unwaited for.)
  core_->release_what_holds_the_app();
  return code;
}

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
Builder::Builder(BackendFactory make_backend) : make_backend_(std::move(make_backend)) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}
Builder& Builder::invoke_handler(std::span<const Command> commands) {
  app_commands_ = commands;
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::enable_default_menu(bool enabled) {
  default_menu_ = enabled;
  return *this;
}
Builder& Builder::worker_threads(std::size_t count) {
  workers_ = count;
  return *this;
}
Builder& Builder::close_request_bound(std::chrono::milliseconds bound) {
  close_request_bound_ = bound;
  return *this;
}

Result<App> Builder::build(AppContext context) {
  if (!backend_ && !make_backend_) return fail("the builder has no backend");
  for (auto& service : services_)
    if (auto launched = service->launch(context.config); !launched)
      return fail("failed to initialize plugin `" + std::string(service->name()) +
                  "`: " + launched.error().message);
  if (!backend_ && make_backend_) backend_ = make_backend_();
  if (!backend_) return fail("the builder has no backend");
  // The shell's own services come before every plug-in: in initialisation, in the page scripts and in
  // the lookup of a command's service.
  auto shell_services = make_shell_services();
  services_.insert(services_.begin(), std::make_move_iterator(shell_services.begin()),
                   std::make_move_iterator(shell_services.end()));
  auto core = std::make_shared<detail::AppCore>(std::move(backend_), std::move(context), std::move(services_),
                                                std::move(state_), app_commands_, std::move(setup_), workers_,
                                                close_request_bound_);
  if (auto initialized = core->initialize_services(default_menu_); !initialized)
    return std::unexpected(initialized.error());
  return App(std::move(core));
}

}  // namespace veyra
