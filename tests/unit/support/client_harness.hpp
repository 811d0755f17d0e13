#pragma once
// The whole client, configured as start-up configures it, on the in-process backend. The loop runs
// on the test's thread while a scenario drives it from another, as a user and the pages would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "context/app_context.hpp"
#include "src/lib/run.hpp"
#include "tests/unit/support/inproc_app.hpp"

namespace kestrova::testing {

using namespace std::chrono_literals;

// Each application of a test gets its own identifier, so that its later-launch socket is its own and
// never the running client's or another test's.
inline void give_own_identity(veyra::AppContext& context) {
  static std::atomic<int> count{0};
  context.config.identifier =
      "com.tarnwick.test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

struct ClientHarness : veyra::testing::InprocApp {
  // `setup` replaces the client's set-up hook when given.
  explicit ClientHarness(const std::function<void(veyra::AppContext&)>& edit = {},
                         std::optional<veyra::SetupHook> setup = std::nullopt)
      : InprocApp(context_for_test(edit), [&setup](veyra::Builder& builder) {
          configure(builder);
          if (setup) builder.setup(std::move(*setup));
        }) {}

  static veyra::AppContext context_for_test(const std::function<void(veyra::AppContext&)>& edit) {
    auto context = build_app_context();
    give_own_identity(context);
    if (edit) edit(context);
    return context;
  }

  bool has_log(const std::string& entry, std::chrono::milliseconds timeout = 5s) {
    return backend->wait_until(
        [&] {
          const auto log = backend->log();
          return std::ranges::find(log, entry) != log.end();
        },
        timeout);
  }
};

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

inline void drop_window(veyra::AppContext& context, std::string_view label) {
  std::erase_if(context.config.windows, [label](const auto& w) { return w.label == label; });
}

}  // namespace kestrova::testing
