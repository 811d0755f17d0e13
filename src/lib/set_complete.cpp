/*
 * Records the completion reports of the set-up tasks in the shared state and hands over from the
 * splash window to the main one. The backend task reports through setup, and the page reports
 * through the "set_complete" command. Both paths go through set_complete, which takes the lock,
 * sets the task's flag and then destroys the splash window and shows the main one.
 */
#include "src/lib/set_complete.hpp"

#include <stdexcept>

#include "context/app_context.hpp"
#include "veyra/base/lines.hpp"

namespace kestrova {

void setup(veyra::AppHandle app) {
  veyra::out_line("Performing really heavy backend setup task...");
  veyra::out_line("Backend setup task completed!");
  // This is the value that configure registered with builder.manage.
  auto& state = app.state<SharedSetupState>();
  set_complete(app, state, "backend");
}

void set_complete(veyra::AppHandle app, SharedSetupState& state, std::string task) {
  veyra::out_line("Task completed: " + task);
  // Held over both look-ups and both requests, so that two reports never interleave their hand-overs.
  auto locked = state.lock();
  if (task == "frontend") {
    locked->frontend_task = true;
  } else if (task == "backend") {
    locked->backend_task = true;
  } else {
    // The lock guard is released as the exception unwinds.
    throw std::invalid_argument(std::string(kInvalidTask));
  }

  const auto splash = app.get_webview_window(kSplashLabel);
  const auto main = app.get_webview_window(kMainLabel);
  // The flag is already set at this point, even when the hand-over cannot happen.
  if (!splash || !main) {
    veyra::err_line("Error: Could not find the splash or main window.");
    return;
  }
  if (auto destroyed = splash->destroy(); !destroyed)
    veyra::err_line("Failed to destroy splash screen window: " + destroyed.error().message);
  if (auto shown = main->show(); !shown)
    veyra::err_line("Failed to show main window: " + shown.error().message);
}

veyra::Result<void> set_complete_command(veyra::CommandContext& context, std::string task) {
  set_complete(context.app(), context.app().state<SharedSetupState>(), std::move(task));
  return {};
}

}  // namespace kestrova
