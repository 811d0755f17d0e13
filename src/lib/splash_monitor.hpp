#pragma once
// The splash monitor: while the splash window is visible, the main window is asked to load its address
// again, at once and then every period.

#include <asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "veyra/core/app_handle.hpp"

namespace kestrova {

inline constexpr std::chrono::seconds kSplashMonitorPeriod{5};

// Runs on the runtime's workers; ends when the splash window is gone or hidden.
asio::awaitable<void> monitor_splash(veyra::AppHandle app,
                                     std::chrono::steady_clock::duration period = kSplashMonitorPeriod);

// The development address when there is one, else the front end's address. Throws when neither is set.
std::string get_main_window_url(const veyra::AppHandle& app);

}  // namespace kestrova
