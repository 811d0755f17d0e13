// The core's life: the loop's start (the configured windows, the set-up hook), the exit handling,
// exit and restart, and the launches that come later.

#include <algorithm>
#include <iterator>

#include "veyra/base/launch_arguments.hpp"
#include "veyra/core/app_core.hpp"
#include "veyra/core/relaunch.hpp"

namespace veyra::detail {

Result<int> AppCore::run_loop() {
  const int code = backend_->run(*this, [this] { on_loop_ready(); });
  loop_finished_ = true;
  if (start_failure_) return std::unexpected(*start_failure_);
  run_exit_handling();
  return code;
}

void AppCore::release_what_holds_the_app() {
  runtime_->shut_down();
  std::vector<std::shared_ptr<WindowEventHandler>> handlers;
  std::vector<NativeId> webviews;
  std::multimap<std::string, EventListener, std::less<>> listeners;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& record : windows_) {
      std::ranges::move(record.handlers, std::back_inserter(handlers));
      record.handlers.clear();
      webviews.push_back(record.id);
    }
  }
  for (const NativeId webview : webviews) forget_pages_of(webview);
  {
    std::lock_guard lock(listeners_mutex_);
    listeners.swap(listeners_);
  }
}

void AppCore::run_exit_handling() {
  std::call_once(exit_handling_, [this] {
    AppHandle app = handle();
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->on_exit(app);
  });
}

void AppCore::on_loop_ready() {
  for (const auto& service : services_)
    for (auto& script : service->page_scripts()) page_scripts_.push_back(std::move(script));
  if (context_.page_scripts)
    for (const auto script : *context_.page_scripts) page_scripts_.emplace_back(script);

  if (auto started = start(); !started) {
    start_failure_ = started.error();
    backend_->request_exit(kFatalExitCode);
  }
}

Result<void> AppCore::start() {
  for (const auto& settings : context_.config.windows) {
    if (!settings.create) continue;
    if (auto created = create_window(settings); !created)
      return fail("failed to create window `" + settings.label + "`: " + created.error().message);
  }
  if (setup_) {
    AppHandle app = handle();
    if (auto done = setup_(app); !done) return fail("Failed to setup app: " + done.error().message);
  }
  return {};
}

void AppCore::later_launch(const std::vector<std::string>& args) {
  AppHandle app = handle();
  for (const auto& service : services_) service->on_later_launch(app, args);
}

void AppCore::exit(int code) {
  // Once the loop has ended nobody waits for its code: the process ends here. A restart that fails
  // then has no caller to hand its error to.
  if (loop_finished_) {
    run_exit_handling();
    if (restart_requested_) fatal(relaunch());
    end_process(code);
  }
  backend_->request_exit(code);
}

void AppCore::restart() {
  restart_requested_ = true;
  exit(0);
}

Error AppCore::relaunch() {
  if (!executable_) return executable_.error();
  return exec_program(*executable_, launch_arguments());
}

}  // namespace veyra::detail
