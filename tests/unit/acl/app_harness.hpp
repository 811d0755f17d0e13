#pragma once
// The client's own context in an application on the in-process backend, with the services a test
// registers; the loop runs on the test's thread while a scenario drives it from another.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "context/app_context.hpp"
#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/core/app.hpp"

namespace kestrova::testing {

struct AppHarness {
  veyra::InprocBackend* backend = nullptr;
  std::optional<veyra::App> app;

  explicit AppHarness(const std::function<void(veyra::Builder&)>& configure) {
    using namespace std::chrono_literals;
    auto owned = std::make_unique<veyra::InprocBackend>();
    backend = owned.get();
    backend->set_deadline(20s);
    veyra::Builder builder(std::move(owned));
    builder.worker_threads(1).enable_default_menu(false);
    configure(builder);
    auto built = builder.build(build_app_context());
    if (!built) throw std::runtime_error(built.error().message);
    app.emplace(std::move(*built));
  }

  // A page in window `label`, at its window's address unless `page_url` is given, calls `command`.
  veyra::InvokeResponse call(std::string label, std::string command, veyra::Json body = veyra::Json::object(),
                             std::optional<std::string> page_url = std::nullopt) {
    auto answer =
        backend->simulate_call(std::move(label), std::move(command), std::move(body), std::move(page_url));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return veyra::InvokeResponse::error("no answer in time");
    return answer.get();
  }

  // Runs the loop here while `scenario` drives it, then ends it.
  int run(const std::function<void()>& scenario) {
    std::jthread driver([this, scenario] {
      scenario();
      app->handle().exit(0);
    });
    return app->run_return();
  }
};

// The error text of a refused call, or "" for an answered one.
inline std::string error_of(const veyra::InvokeResponse& response) {
  const auto* text = std::get_if<std::string>(&response.value);
  return text == nullptr ? "" : *text;
}

}  // namespace kestrova::testing
