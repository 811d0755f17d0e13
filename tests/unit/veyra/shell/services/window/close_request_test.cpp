// A close request on a window whose page listens for it: the page's handler decides, within a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/unit/support/app_harness.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::error_of;
using veyra::Json;

// The handler id the page registers; the callback the backend records for the close request must
// carry it.
constexpr std::uint32_t kHandler = 41;

// One application with a configurable close-request bound. Inside app.run, listen must come before
// close_and_wait_for_the_page, or the close would not wait for the page.
struct Closing {
  testing::AppHarness app;
  // The 10 s default exceeds every wait in these tests, so the bound expires only where a test
  // passes a shorter one.
  explicit Closing(std::chrono::milliseconds bound = 10s)
      : app([bound](veyra::Builder& builder) { builder.close_request_bound(bound); }) {}

  // The main window's page listens for its own window's close requests, as onCloseRequested does.
  void listen() {
    const auto answer = app.call("main", "plugin:event|listen",
                                 {{"event", "veyra://close-requested"},
                                  {"target", {{"kind", "Window"}, {"label", "main"}}},
                                  {"handler", kHandler}});
    // On failure this returns only from listen; the caller carries on.
    ASSERT_EQ(error_of(answer), "");
  }
  // The user closes the window; answers once the page has been asked.
  void close_and_wait_for_the_page() {
    app.backend->simulate_close_request("main");
    // The close request counts as asked once the backend records a callback awaited on main; the
    // wait gives up after 5 s.
    ASSERT_TRUE(app.backend->wait_until([&] { return !app.backend->awaited_callbacks("main").empty(); }, 5s));
  }
  // Read after destruction too, so the backend keeps main's record once it is destroyed.
  bool main_destroyed() { return app.backend->window("main")->destroyed; }
};

TEST(CloseRequest, APageThatDoesNotListenLetsTheWindowCloseAtOnce) {
  Closing closing;
  closing.app.run([&] {
    closing.app.backend->simulate_close_request("main");
    // An empty main-thread task queued after the close request, so the check after run sees its
    // effect.
    closing.app.backend->call_on_main([] {});
  });
  EXPECT_TRUE(closing.main_destroyed());
}

TEST(CloseRequest, TheHandlerDecides) {
  struct Case {
    const char* name;
    bool destroys;   // the handler calls destroy before it finishes, as an unprevented one does
    bool fulfilled;  // the handler finishes without throwing
    bool closed;
  };
  // Only the prevented case keeps the window: a handler that destroys closes it, and a handler
  // that fails lets the close go ahead.
  for (const Case& c : {Case{"prevented", false, true, false}, Case{"allowed", true, true, true},
                        Case{"handler failed", false, false, true}}) {
    SCOPED_TRACE(c.name);
    Closing closing;
    bool open_while_asked = false;
    closing.app.run([&] {
      closing.listen();
      closing.close_and_wait_for_the_page();
      // Sampled before the handler is settled, to show the window stays open while the page
      // decides.
      open_while_asked = !closing.main_destroyed();
      const auto event = closing.app.backend->window("main")->callbacks.back();
      EXPECT_EQ(event.id, kHandler);
      EXPECT_EQ(event.value["event"], "veyra://close-requested");
      if (c.destroys) {
        EXPECT_EQ(error_of(closing.app.call("main", "plugin:window|destroy", {{"label", "main"}})), "");
      }
      // Reports whether the handler finished; finishing without a destroy call is how a page
      // prevents the close.
      closing.app.backend->settle_callback("main", kHandler, c.fulfilled);
      closing.app.backend->call_on_main([] {});
    });
    EXPECT_TRUE(open_while_asked);
    EXPECT_EQ(closing.main_destroyed(), c.closed);
  }
}

TEST(CloseRequest, APageThatNeverAnswersLosesTheWindowAfterTheBound) {
  Closing closing(200ms);
  bool closed_in_time = false;
  closing.app.run([&] {
    closing.listen();
    closing.close_and_wait_for_the_page();
    // The window must go once the 200 ms bound passes without an answer; 5 s leaves room for a
    // slow machine.
    closed_in_time = closing.app.backend->wait_until([&] { return closing.main_destroyed(); }, 5s);
  });
  EXPECT_TRUE(closed_in_time);
}

TEST(CloseRequest, APreventedCloseOutlivesTheBound) {
  Closing closing(100ms);
  closing.app.run([&] {
    closing.listen();
    closing.close_and_wait_for_the_page();
    closing.app.backend->settle_callback("main", kHandler, true);
    // Three times the 100 ms bound, so a timer still running after the settle would have destroyed
    // the window.
    std::this_thread::sleep_for(300ms);
    closing.app.backend->call_on_main([] {});
  });
  EXPECT_FALSE(closing.main_destroyed());
}

// Another window's listener of its own close requests is not asked about this one.
TEST(CloseRequest, OnlyThePagesOfTheClosingWindowAreAsked) {
  Closing closing;
  closing.app.run([&] {
    ASSERT_EQ(error_of(closing.app.call("main", "plugin:window|create",
                                        {{"options", {{"label", "child-window-1"}}}})),
              "");
    ASSERT_EQ(error_of(closing.app.call("child-window-1", "plugin:event|listen",
                                        {{"event", "veyra://close-requested"},
                                         {"target", {{"kind", "Window"}, {"label", "child-window-1"}}},
                                         {"handler", kHandler}})),
              "");
    // Main has no listener of its own, so it closes at once.
    closing.app.backend->simulate_close_request("main");
    closing.app.backend->call_on_main([] {});
  });
  EXPECT_TRUE(closing.main_destroyed());
  // The child's listener targets child-window-1, so main's close must leave it with no callback.
  EXPECT_TRUE(closing.app.backend->window("child-window-1")->callbacks.empty());
}

}  // namespace
}  // namespace kestrova
