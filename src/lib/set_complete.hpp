#pragma once
// Completion reports of the two set-up tasks and the hand-over from the splash window to the main one.

#include <string>

#include "src/lib/setup_state.hpp"
#include "veyra/core/app_handle.hpp"
#include "veyra/core/command_table.hpp"

namespace kestrova {

inline constexpr std::string_view kInvalidTask = "invalid task completed!";

// The background set-up task: reports "backend" at once. Runs on a worker thread.
void setup(veyra::AppHandle app);

// Records `task` and hands over: destroys "splash" and shows "main" when both exist. An unknown task
// throws (after releasing the lock), which ends the calling task with "invalid task completed!".
void set_complete(veyra::AppHandle app, SharedSetupState& state, std::string task);

// The page command "set_complete" {task}: runs set_complete and answers null. Runs on a worker thread.
veyra::Result<void> set_complete_command(veyra::CommandContext& context, std::string task);

}  // namespace kestrova
