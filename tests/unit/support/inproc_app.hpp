#pragma once
// An application on the in-process backend. The loop runs on the test's thread, as the main thread,
// while a scenario drives it from another thread, as a user and the pages would.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/shell/app.hpp"

namespace veyra::testing {

class InprocApp {
 public:
  InprocBackend* backend = nullptr;
  std::optional<App> app;
  // Expires with the application itself: once `app` is reset, nothing else should hold it.
  std::weak_ptr<const void> lifetime;

  // `configure` sees the builder after the test defaults (two workers); it may change them.
  explicit InprocApp(AppContext context, const std::function<void(Builder&)>& configure = {}) {
    auto owned = std::make_unique<InprocBackend>();
    backend = owned.get();
    backend->set_deadline(std::chrono::seconds(20));
    Builder builder(std::move(owned));
    builder.worker_threads(2);
    builder.manage<Lifetime>();
    if (configure) configure(builder);
    auto built = builder.build(std::move(context));
    if (!built) throw std::runtime_error(built.error().message);
    app.emplace(std::move(*built));
    lifetime = app->handle().state<Lifetime>().token;
  }

  AppHandle handle() const { return app->handle(); }

  // Runs the loop until an exit; `scenario` starts once the loop is ready (windows created, set-up
  // run). Answers the exit code.
  int run(const std::function<void(AppHandle)>& scenario) {
    std::jthread driver([this, scenario] {
      // Queued work runs only once the loop is ready.
      backend->call_on_main([] {});
      scenario(app->handle());
    });
    const auto code = app->run_return();
    EXPECT_TRUE(code) << code.error().message;
    return code.value_or(-1);
  }

  // As run, and ends the loop with 0 when the scenario is done.
  int run_then_exit(const std::function<void()>& scenario) {
    return run([scenario](AppHandle handle) {
      scenario();
      handle.exit(0);
    });
  }

  // The page in window `label`, at its window's address unless `page_url` is given, calls `command`.
  InvokeResponse call(std::string label, std::string command, Json body = Json::object(),
                      std::optional<std::string> page_url = std::nullopt) {
    return call(std::move(label), std::move(command), InvokeBody(std::move(body)), std::move(page_url));
  }
  InvokeResponse call(std::string label, std::string command, InvokeBody body,
                      std::optional<std::string> page_url = std::nullopt) {
    auto answer =
        backend->simulate_call(std::move(label), std::move(command), std::move(body), std::move(page_url));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return InvokeResponse::error("no answer in time");
    return answer.get();
  }

 private:
  // Managed state, so it lives exactly as long as the application.
  struct Lifetime {
    std::shared_ptr<const int> token = std::make_shared<const int>(0);
  };
};

// The error text of a refused call, or "" for an answered one.
inline std::string error_of(const InvokeResponse& response) {
  const auto* text = std::get_if<std::string>(&response.value);
  return text == nullptr ? "" : *text;
}

}  // namespace veyra::testing
