#pragma once
// The client's own context in an application on the in-process backend, with the services a test
// registers; the loop runs on the test's thread while a scenario drives it from another.

#include <functional>

#include "context/app_context.hpp"
#include "tests/unit/support/inproc_app.hpp"

namespace kestrova::testing {

struct AppHarness : veyra::testing::InprocApp {
  explicit AppHarness(const std::function<void(veyra::Builder&)>& configure)
      : InprocApp(build_app_context(), [&configure](veyra::Builder& builder) {
          builder.worker_threads(1).enable_default_menu(false);
          configure(builder);
        }) {}

  // Runs the loop here while `scenario` drives it, then ends it.
  int run(const std::function<void()>& scenario) { return run_then_exit(scenario); }
};

using veyra::testing::error_of;

}  // namespace kestrova::testing
