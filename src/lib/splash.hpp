#pragma once
// The set-up hook, the built-in splash page and the splash window's close handler.

#include <string>
#include <string_view>

#include "veyra/core/app_handle.hpp"

namespace kestrova {

inline constexpr std::string_view kDataUrlPrefix = "data:text/html;charset=utf-8,";

// "data:text/html;charset=utf-8," + the percent-encoded splash page.
std::string splash_address();

// The set-up hook: starts the backend task, loads the splash page, ends the client on a close
// request of the splash window, and starts the splash monitor. Main thread.
veyra::Result<void> on_setup(veyra::AppHandle& app);

// Main thread, for every event of the splash window: a close request ends the client with 0.
void on_splash_window_event(const veyra::AppHandle& app, const veyra::WindowEvent& event);

}  // namespace kestrova
