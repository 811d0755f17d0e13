#pragma once
// Start-up: from the process's entry to the event loop, which never hands control back.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "context/build_settings.hpp"
#include "veyra/base/result.hpp"
#include "veyra/core/backend.hpp"
#include "veyra/core/context.hpp"
#include "veyra/services/updater/updater.hpp"
#include "veyra/shell/app.hpp"

namespace kestrova {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "veyra generated app context";

// Makes the backend, or says why it cannot start (no display, say).
using MakeBackend = std::function<veyra::Result<std::unique_ptr<veyra::Backend>>()>;

struct StartupOptions {
  MakeBackend make_backend;
  std::string_view crash_endpoint = build_settings::kCrashEndpoint;
  std::function<veyra::AppContext()> build_context = build_app_context_default();
  std::size_t context_stack_size = kContextStackSize;
  // The update service's certificate authority and install hooks: the shipped client keeps the defaults.
  veyra::updater::UpdaterOptions updater;
  // Test variants of the client: services of their own, registered after the client's.
  std::function<void(veyra::Builder&)> add_services;

  static std::function<veyra::AppContext()> build_app_context_default();
};

// The client's services, in the order they are registered: single instance (with the second-instance
// callback), deep links, global shortcuts, notifications, opener, updater, dialogs, process.
std::vector<std::unique_ptr<veyra::Service>> client_services(
    const veyra::updater::UpdaterOptions& updater = {});

// Registers the services, the set-up state, the command handler and the set-up hook, in that order.
void configure(veyra::Builder& builder, const veyra::updater::UpdaterOptions& updater = {});

// Starts the crash-report client, configures the shell, builds the context on its own thread, builds
// the application and runs the event loop. The failures of all these steps, and a backend that cannot
// start, are fatal: they end the process with 101.
[[noreturn]] void run(StartupOptions options);

}  // namespace kestrova
