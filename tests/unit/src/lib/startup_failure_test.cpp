// The fatal failures of start-up and of the set-up hook: each writes its message on standard error, is
// captured once the crash-report client runs, and ends the process with exit code 101.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "context/app_context.hpp"
#include "src/lib/run.hpp"
#include "tests/unit/support/crash_support.hpp"
#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/crash/crash.hpp"

namespace kestrova {
namespace {

using veyra::crash::testing::kEndpoint;

// Builds options with the in-process backend and the test endpoint, then lets one row change a
// single field before run() reads them.
StartupOptions options_with(void (*change)(StartupOptions&)) {
  StartupOptions options;
  options.make_backend = [] { return std::make_unique<veyra::InprocBackend>(); };
  options.crash_endpoint = kEndpoint;
  change(options);
  return options;
}

struct FatalRow {
  const char* name;
  void (*start)();
  const char* message;  // a pattern for the line on standard error, and the start of the report's message
  bool captured;        // false when the crash-report client itself could not start
};
// Lets gtest print a row by its name in failure messages instead of dumping its bytes.
void PrintTo(const FatalRow& row, std::ostream* out) {
  *out << row.name;
}

class StartupFailure : public ::testing::TestWithParam<FatalRow> {
 protected:
  // Each test gets its own temporary cache directory, removed when the test ends.
  veyra::crash::testing::TempDir cache;
};

TEST_P(StartupFailure, EndsWith101AfterItsMessageAndIsCaptured) {
  const FatalRow& row = GetParam();
  // The block runs in a child process. Its cache is pointed at the temporary directory, and
  // _Exit(3) makes the test fail if start() returns instead of ending with 101. The child's
  // standard error must match the row's pattern.
  EXPECT_EXIT(
      {
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        row.start();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(101), row.message);

  // The spool is kept under the cache, in a folder named after the executable; the parent reads
  // its own /proc/self/exe, which is the same program the child ran.
  const auto spool =
      cache.path() / std::filesystem::read_symlink("/proc/self/exe").filename() / "crash-reports";
  const auto files = veyra::crash::testing::spool_files(spool);
  // When the crash-report client could not start, nothing may have been written to the spool.
  if (!row.captured) {
    EXPECT_TRUE(files.empty());
    return;
  }
  ASSERT_EQ(files.size(), 1u);
  const auto report = nlohmann::json::parse(veyra::crash::testing::read_file(files[0]));
  EXPECT_EQ(report["level"], "fatal");
  EXPECT_THAT(report["message"].get<std::string>(), ::testing::ContainsRegex(row.message));
  EXPECT_EQ(report["thread"], "main");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartupFailure,
    ::testing::Values(
        FatalRow{"unparsableEndpoint",
                 [] {
                   // This endpoint has no key before the host, unlike kEndpoint, so the
                   // crash-report client itself fails to start.
                   run(options_with(
                       [](StartupOptions& o) { o.crash_endpoint = "https://crash.kestrova.test/42"; }));
                 },
                 "^invalid value for DSN: missing public key", false},
        FatalRow{"contextBuilderFails",
                 [] {
                   // The thrown message must appear after the fixed prefix in both the error
                   // output and the report.
                   run(options_with([](StartupOptions& o) {
                     o.build_context = []() -> veyra::AppContext {
                       throw std::runtime_error("a literal is broken");
                     };
                   }));
                 },
                 "^the generated application context panicked during creation: a literal is broken", true},
        FatalRow{
            "contextThreadCannotStart",
            [] { run(options_with([](StartupOptions& o) { o.context_stack_size = std::size_t{1} << 46; })); },
            "^unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)", true},
        FatalRow{"applicationCannotBeBuilt",
                 [] { run(options_with([](StartupOptions& o) { o.make_backend = nullptr; })); },
                 "^error while running veyra application: the builder has no backend", true},
        FatalRow{"setupHookFails",
                 [] {
                   // This row bypasses run(), so it starts the crash-report client itself and
                   // keeps the guard alive until fatal() ends the process.
                   auto guard = veyra::crash::init(kEndpoint);
                   veyra::Builder builder(std::make_unique<veyra::InprocBackend>());
                   builder.setup([](veyra::AppHandle&) -> veyra::Result<void> {
                     return veyra::fail("the splash page did not load");
                   });
                   auto app = builder.build(build_app_context());
                   // A successful build leads to run(), whose failure message goes to fatal(); a
                   // failed build returns without reaching fatal(), so the test's _Exit(3) makes
                   // it fail.
                   if (app) veyra::fatal(app->run().message);
                 },
                 "^Failed to setup app: the splash page did not load", true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kestrova
