// The core's construction and services' initialisation, and the work it hands the main thread.

#include "veyra/core/app_core.hpp"

#include "veyra/core/relaunch.hpp"

namespace veyra::detail {

// Members initialise in declaration order, so routes_ is built over the moved-in services_ member,
// not over the emptied parameter.
AppCore::AppCore(std::unique_ptr<Backend> backend, AppContext context,
                 std::vector<std::unique_ptr<Service>> services, StateRegistry state,
                 std::span<const Command> app_commands, SetupHook setup, std::size_t workers,
                 std::chrono::milliseconds close_request_bound)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      runtime_(std::make_unique<Runtime>(workers)),
      services_(std::move(services)),
      state_(std::move(state)),
      routes_(services_, app_commands),
      setup_(std::move(setup)),
      close_request_bound_(close_request_bound),
      executable_(current_executable()) {}

AppCore::~AppCore() = default;

Result<void> AppCore::initialize_services(bool with_default_menu) {
  // When enabled, the default menu is installed before any service is initialised, built from the
  // product name and the package's name and version.
  if (with_default_menu)
    backend_->set_menu(menu_entries(default_menu(context_.config.product_name, context_.package_info),
                                    {context_.package_info.name, context_.package_info.version.to_string()}));
  AppHandle app = handle();
  for (auto& service : services_) {
    const auto it = context_.config.plugins.find(std::string(service->name()));
    // A service with no entry under its name in the config's plugins gets a default-constructed
    // Json as its settings.
    const Json& settings = it == context_.config.plugins.end() ? Json() : it->second;
    // Stops at the first failure: later services stay uninitialised, and the error names the
    // service that failed.
    if (auto initialized = service->initialize(app, settings); !initialized)
      return fail("failed to initialize plugin `" + std::string(service->name()) +
                  "`: " + initialized.error().message);
  }
  return {};
}

Result<void> AppCore::on_main(std::function<void()> task) {
  if (loop_finished_) return fail(std::string(kLoopGone));
  // On the main thread the task has run before this returns; from elsewhere it is only posted.
  if (backend_->on_main_thread()) {
    task();
    return {};
  }
  return queue(std::move(task));
}

Result<void> AppCore::queue(std::function<void()> task) {
  // A post that the backend refuses is reported with the same loop-gone error as an ended loop.
  if (loop_finished_ || !backend_->post(std::move(task))) return fail(std::string(kLoopGone));
  return {};
}

std::optional<std::span<const std::uint8_t>> AppCore::local_asset(std::string_view path) {
  if (!context_.assets) return std::nullopt;
  return context_.assets->get(path);
}

}  // namespace veyra::detail
