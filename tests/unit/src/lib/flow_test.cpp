// The client's set-up flow on the in-process backend: start-up lines, the hand-over, the reports and
// commands that pages send, and the configurations without one of the two windows.

#include <gtest/gtest.h>

#include <latch>

#include "src/lib/commands.hpp"
#include "src/lib/set_complete.hpp"
#include "src/lib/splash.hpp"
#include "tests/unit/support/client_harness.hpp"

namespace kestrova::testing {
namespace {

using veyra::Json;

using veyra::testing::error_of;

// The needles must appear in the given order but need not be adjacent. Each search starts just
// past the previous match, so a repeated needle needs a second occurrence. Example: haystack
// {a,x,b} gives true for {a,b} and false for {b,a}.
bool in_order(const std::vector<std::string>& haystack, const std::vector<std::string>& needles) {
  auto it = haystack.begin();
  for (const auto& needle : needles) {
    it = std::find(it, haystack.end(), needle);
    if (it == haystack.end()) return false;
    ++it;
  }
  return true;
}

// By the time the callback runs, the backend report has already destroyed the splash and shown
// main. The page's later frontend report therefore finds no splash and prints the error line.
TEST(SetupFlow, HandsOverRightAfterStartAndALaterReportFindsNoSplash) {
  ClientHarness h;
  veyra::InvokeResponse frontend;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = h.run([&](veyra::AppHandle app) {
    ASSERT_TRUE(h.has_log("destroy splash"));
    ASSERT_TRUE(h.has_log("show main"));
    frontend = h.call("main", "set_complete", Json{{"task", "frontend"}});
    app.exit(0);
  });
  const auto out = lines(::testing::internal::GetCapturedStdout());
  const auto err = lines(::testing::internal::GetCapturedStderr());

  EXPECT_EQ(code, 0);
  // The splash monitor starts with the set-up and may print its reload line between them.
  auto setup_lines = out;
  // Reload lines can fall anywhere, so they are dropped before taking the first three lines.
  std::erase(setup_lines, "Attempted to reload main window...");
  // The min keeps resize from growing the vector, so a shorter output fails the comparison as it
  // is.
  setup_lines.resize(std::min<std::size_t>(setup_lines.size(), 3));
  EXPECT_EQ(setup_lines,
            (std::vector<std::string>{"Performing really heavy backend setup task...",
                                      "Backend setup task completed!", "Task completed: backend"}));
  EXPECT_TRUE(in_order(out, {"Task completed: backend", "Task completed: frontend"}));
  // Exactly one error line, from the frontend report that finds the splash gone.
  EXPECT_EQ(err, (std::vector<std::string>{"Error: Could not find the splash or main window."}));
  ASSERT_TRUE(frontend.ok()) << error_of(frontend);
  // A successful report answers with JSON null.
  EXPECT_EQ(std::get<Json>(frontend.value), nullptr);

  // The splash page is requested before the hand-over can destroy the splash window.
  const auto log = h.backend->log();
  EXPECT_TRUE(in_order(log, {"create main", "create splash", "load splash " + splash_address(),
                             "destroy splash", "show main"}));
  const auto main = h.backend->window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->title, "Kestrova");
  EXPECT_EQ(main->loads.front(), frontend_address_text());
  EXPECT_TRUE(h.backend->window("splash")->destroyed);
  // The frontend flag is recorded even though the hand-over had already happened.
  EXPECT_TRUE(h.app->handle().state<SharedSetupState>().lock()->frontend_task);
}

TEST(SetupFlow, AnInvalidTaskIsReportedAndLeavesTheStateUsable) {
  ClientHarness h;
  std::vector<veyra::InvokeResponse> answers;
  // What reports do to windows; the monitor's reloads may come in between.
  auto hand_overs = [&h] {
    auto log = h.backend->log();
    std::erase_if(log, [](const std::string& entry) { return entry.starts_with("load "); });
    return log;
  };
  std::vector<std::string> log_before, log_after;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  h.run([&](veyra::AppHandle app) {
    ASSERT_TRUE(h.has_log("show main"));
    log_before = hand_overs();
    // Task names are case-sensitive: "Frontend" is refused, and so is an empty name.
    for (const char* task : {"Frontend", ""})
      answers.push_back(h.call("main", "set_complete", Json{{"task", task}}));
    log_after = hand_overs();
    answers.push_back(h.call("main", "set_complete", Json{{"task", "frontend"}}));
    app.exit(0);
  });
  const auto out = lines(::testing::internal::GetCapturedStdout());
  const auto err = lines(::testing::internal::GetCapturedStderr());

  // Every report prints its task line before it is judged, valid or not.
  EXPECT_TRUE(in_order(out, {"Task completed: Frontend", "Task completed: ", "Task completed: frontend"}));
  // The failure's line comes from the runtime once the task has unwound, which may be after the page
  // got its answer and sent the next report: count the lines, not their order.
  EXPECT_EQ(err.size(), 3u);
  EXPECT_EQ(std::ranges::count(err, "invalid task completed!"), 2);
  // The single window error comes from the final valid report, which finds the splash already
  // destroyed.
  EXPECT_EQ(std::ranges::count(err, "Error: Could not find the splash or main window."), 1);
  EXPECT_EQ(log_before, log_after) << "an invalid report touched a window";
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[0].ok());
  EXPECT_FALSE(answers[1].ok());
  EXPECT_TRUE(answers[2].ok()) << error_of(answers[2]);
}

// Each case holds either an expected answer or the exact error text. The cases cover missing keys,
// wrong types, byte payloads, command names that differ only in case or suffix, and a plugin
// command refused by the ACL.
TEST(Commands, AnswerOrRefuseAsPagesExpect) {
  struct Case {
    const char* command;
    veyra::InvokeBody body;
    std::optional<Json> value;  // the answer, or else
    std::string error;          // the error text
  };
  const std::string task_error = "invalid args `task` for command `set_complete`: ";
  // greet does no trimming or escaping: an empty name leaves two spaces, and quotes and markup
  // come back as given.
  const std::vector<Case> cases = {
      {"greet", Json{{"name", "Ada"}}, Json("Hello Ada from C++!"), ""},
      {"greet", Json{{"name", ""}}, Json("Hello  from C++!"), ""},
      {"greet", Json{{"name", " é\"<b>"}}, Json("Hello  é\"<b> from C++!"), ""},
      {"greet", Json::object(), std::nullopt,
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet", veyra::Bytes{1}, std::nullopt,
       "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
       "call used a "
       "bytes payload"},
      {"set_complete", Json::object(), std::nullopt,
       task_error + "command set_complete missing required key task"},
      {"set_complete", Json{{"task", 5}}, std::nullopt,
       task_error + "invalid type: integer `5`, expected a string"},
      {"set_complete", veyra::Bytes{0x66}, std::nullopt,
       task_error +
           "command set_complete expected a value for key task but the IPC call used a bytes payload"},
      {"Greet", Json::object(), std::nullopt, "Command Greet not found"},
      {"set_completex", Json::object(), std::nullopt, "Command set_completex not found"},
      {"plugin:app|no_such_command", Json::object(), std::nullopt,
       "Command plugin:app|no_such_command not allowed by ACL"},
  };
  ClientHarness h;
  std::vector<veyra::InvokeResponse> answers;
  ::testing::internal::CaptureStdout();
  h.run([&](veyra::AppHandle app) {
    ASSERT_TRUE(h.has_log("show main"));
    // Every page may call the client's own commands, the splash included.
    for (const auto& c : cases) answers.push_back(h.call("main", c.command, c.body));
    app.exit(0);
  });
  const auto out = lines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    if (cases[i].value) {
      ASSERT_TRUE(answers[i].ok()) << error_of(answers[i]);
      EXPECT_EQ(std::get<Json>(answers[i].value), *cases[i].value);
    } else {
      EXPECT_EQ(error_of(answers[i]), cases[i].error);
    }
  }
  // Refused reports print nothing.
  EXPECT_EQ(std::ranges::count_if(out, [](const auto& l) { return l.starts_with("Task completed"); }), 1);
}

// Sixteen calls are in flight at once. Each prints its line, yet the splash is destroyed only once
// and the backend flag ends up set.
TEST(SetupFlow, ConcurrentReportsAreRecordedOneAtATime) {
  constexpr int kReports = 16;
  ClientHarness h;
  std::vector<std::future<veyra::InvokeResponse>> answers;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  h.run([&](veyra::AppHandle app) {
    for (int i = 0; i < kReports; ++i)
      answers.push_back(h.backend->simulate_call("main", "set_complete", Json{{"task", "frontend"}}));
    // get() waits on each answer in turn inside the callback.
    for (auto& answer : answers) EXPECT_TRUE(answer.get().ok());
    app.exit(0);
  });
  const auto out = lines(::testing::internal::GetCapturedStdout());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::ranges::count(out, "Task completed: frontend"), kReports);
  const auto log = h.backend->log();
  EXPECT_EQ(std::ranges::count(log, "destroy splash"), 1);
  EXPECT_TRUE(h.app->handle().state<SharedSetupState>().lock()->backend_task);
}

TEST(SetupFlow, WithoutASplashWindowNothingIsHandedOver) {
  // The hook removes the splash window from the context before the client starts.
  ClientHarness h([](veyra::AppContext& context) { drop_window(context, kSplashLabel); });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  h.run([&](veyra::AppHandle app) {
    EXPECT_TRUE(h.call("main", "set_complete", Json{{"task", "frontend"}}).ok());
    app.exit(0);
  });
  const auto out = lines(::testing::internal::GetCapturedStdout());
  const auto err = lines(::testing::internal::GetCapturedStderr());
  // Two error lines, one for each completed task, since neither finds both windows.
  EXPECT_EQ(err, (std::vector<std::string>(2, "Error: Could not find the splash or main window.")));
  // Nothing is handed over, so main stays hidden, and no monitoring line is printed.
  EXPECT_FALSE(h.backend->window("main")->visible);
  EXPECT_EQ(
      std::ranges::count_if(out, [](const auto& l) { return l.find("monitoring") != std::string::npos; }), 0);
}

TEST(SetupFlow, WithoutAMainWindowTheSplashStaysAndClosingItEndsAndFreesTheClient) {
  ClientHarness h([](veyra::AppContext& context) { drop_window(context, kMainLabel); });
  ::testing::internal::CaptureStderr();
  const int code = h.run([&](veyra::AppHandle) {
    // Waits up to five seconds until the splash window has been loaded twice.
    ASSERT_TRUE(h.backend->wait_until([&] { return h.backend->window("splash")->loads.size() == 2; }, 5s));
    EXPECT_TRUE(h.call("splash", "set_complete", Json{{"task", "frontend"}}).ok());
    EXPECT_FALSE(h.backend->window("splash")->destroyed);
    // Closing the only window ends the loop with no exit call, and run still returns 0.
    h.backend->simulate_close_request("splash");
  });
  const auto err = lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, (std::vector<std::string>(2, "Error: Could not find the splash or main window.")));
  // The monitor still waits on its timer, and the splash window's close handler holds the client too.
  h.app.reset();
  EXPECT_TRUE(h.lifetime.expired()) << "something still holds the client after its loop has ended";
}

TEST(SetupFlow, TheHandOversDestructionDoesNotEndTheClient) {
  ClientHarness h;
  ::testing::internal::CaptureStdout();
  const int code = h.run([&](veyra::AppHandle app) {
    // The splash's destruction must not count as the last window closing.
    ASSERT_TRUE(h.has_log("destroy splash"));
    // Still serving pages after the splash window is gone.
    EXPECT_TRUE(h.call("main", "greet", Json{{"name", "x"}}).ok());
    // Code 3 reaching run's result shows the loop ended by this exit and not by the splash going
    // away.
    app.exit(3);
  });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 3);
}

}  // namespace
}  // namespace kestrova::testing
