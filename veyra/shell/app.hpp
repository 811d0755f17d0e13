#pragma once
// Building an application with the shell's own services and the given plug-ins, and running it.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/core/app_handle.hpp"
#include "veyra/core/backend.hpp"
#include "veyra/core/context.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/core/invoke.hpp"
#include "veyra/core/service.hpp"
#include "veyra/core/state_registry.hpp"

namespace veyra {

class App {
 public:
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop on this thread and ends the process with the code of the exit request, or
  // after a restart request starts the program again in its place. Returns only what kept it from
  // that: a start that did not complete (a configured window that could not be made, the set-up
  // hook's error), when no exit handling has run, or a program that could not be started again. The
  // caller decides how the process ends then.
  [[nodiscard]] Error run();
  // As run, but hands the code back after the exit handling instead of ending the process; the
  // application's tasks end with the loop, and what they held is let go. A restart request is not
  // carried out. Fails as run does when the start did not complete.
  Result<int> run_return();

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);
  // The backend is made while the application is built, after the services' launch step: a launch
  // that ends there never opens a display.
  explicit Builder(BackendFactory make_backend);
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Service> service);
  // Manages one value of type T, reached later through AppHandle::state<T>(). Managing a second
  // value of the same type breaks the builder's contract.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    if (!state_.insert(typeid(T), std::make_shared<T>(std::forward<Args>(args)...)))
      contract_violation("state for type '" + detail::type_name(typeid(T)) + "' is already being managed");
    return *this;
  }
  // The application's own commands, which pages call by their bare names (see command_table.hpp).
  // The rows must outlive the application.
  Builder& invoke_handler(std::span<const Command> commands);
  Builder& setup(SetupHook hook);
  Builder& enable_default_menu(bool enabled);
  Builder& worker_threads(std::size_t count);
  // How long the pages that listen for a window's close request may take to answer it before the
  // window closes anyway (10 s unless set).
  Builder& close_request_bound(std::chrono::milliseconds bound);

  // Runs the services' launch step, makes the backend, creates the runtime, installs the menu and
  // initialises the services in registration order; each step stops at the first service that fails.
  Result<App> build(AppContext context);

 private:
  std::unique_ptr<Backend> backend_;
  BackendFactory make_backend_;
  std::vector<std::unique_ptr<Service>> services_;
  detail::StateRegistry state_;
  std::span<const Command> app_commands_;
  SetupHook setup_;
  bool default_menu_ = true;
  std::size_t workers_ = 0;
  std::chrono::milliseconds close_request_bound_{10'000};
};

}  // namespace veyra
