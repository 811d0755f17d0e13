/*
 * Exercises the application shell on the in-process backend: the Builder that initialises services
 * and managed state, the run loop with its set-up hook and exit handling, page calls, window
 * operations and events, and the default menu. Most tests build through Harness with the
 * two-window context from two_windows, run a body against an AppHandle, then check what the
 * backend recorded. JournalService appends to a vector the test owns, so the order of
 * initialisation, set-up and exit can be compared afterwards.
 */
#include "veyra/shell/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/unit/support/inproc_app.hpp"
#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/core/command_table.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// The first window is shown and "second" starts hidden; the frontend address carries a query
// string so a window's url can be checked to keep it unchanged.
AppContext two_windows() {
  AppContext context;
  context.config.product_name = "demo";
  WindowSettings first;
  first.label = "first";
  WindowSettings second;
  second.label = "second";
  second.visible = false;
  context.config.windows = {first, second};
  context.config.build.frontend_dist = *Url::parse("https://front.test/?v=1");
  return context;
}

// Records its initialisation and exit in a shared journal; fails to initialise when asked to.
class JournalService final : public Service {
 public:
  JournalService(std::string name, std::vector<std::string>& journal, bool fails = false)
      : name_(std::move(name)), journal_(journal), fails_(fails) {}
  std::string_view name() const override { return name_; }
  // Records the settings exactly as received, so a plugin with no entry in config.plugins shows up
  // as `null`. It records before failing, so a failed service still appears in the journal.
  Result<void> initialize(AppHandle&, const Json& settings) override {
    journal_.push_back("init " + name_ + " " + settings.dump());
    if (fails_) return fail("no luck");
    return {};
  }
  std::span<const Command> commands() const override {
    static constexpr Command kCommands[] = {{"ping", handler<&JournalService::ping>}};
    return kCommands;
  }
  Result<std::string> ping(CommandContext&) { return "pong"; }
  void on_exit(AppHandle&) override { journal_.push_back("exit " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  bool fails_;
};

// The default arguments let a test write `Harness h;` for the two-window context with no extra
// services.
struct Harness : testing::InprocApp {
  explicit Harness(AppContext context = two_windows(), const std::function<void(Builder&)>& configure = {})
      : InprocApp(std::move(context), configure) {}
};

TEST(Builder, InitialisesServicesInOrderAndStopsAtTheFirstFailure) {
  std::vector<std::string> journal;
  auto backend = std::make_unique<InprocBackend>();
  Builder builder(std::move(backend));
  builder.plugin(std::make_unique<JournalService>("a", journal))
      .plugin(std::make_unique<JournalService>("b", journal, true))
      .plugin(std::make_unique<JournalService>("c", journal));
  auto context = two_windows();
  context.config.plugins["a"] = Json{{"k", 1}};
  const auto built = builder.build(std::move(context));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "failed to initialize plugin `b`: no luck");
  // Services start in the order they were added: `a` sees its settings, `b` sees `null` and fails,
  // and `c` is never initialised.
  EXPECT_EQ(journal, (std::vector<std::string>{"init a {\"k\":1}", "init b null"}));
}

TEST(Builder, ManagingATypeTwiceIsFatal) {
  // Managing a second value of the same type ends the process with code 101 and a message naming
  // the type, instead of returning an error.
  EXPECT_EXIT(
      {
        Builder builder(std::make_unique<InprocBackend>());
        builder.manage<int>(1).manage<int>(2);
      },
      ::testing::ExitedWithCode(101), "state for type 'int' is already being managed");
}

TEST(App, CreatesTheConfiguredWindowsBeforeSetupAndRunsExitHandlingOnce) {
  std::vector<std::string> journal;
  std::vector<std::string> seen_in_setup;
  Harness h(two_windows(), [&](Builder& b) {
    b.plugin(std::make_unique<JournalService>("a", journal));
    b.setup([&](AppHandle& app) {
      seen_in_setup = app.window_labels();
      return Result<void>();
    });
  });
  const int code = h.run([](AppHandle app) { app.exit(7); });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(seen_in_setup, (std::vector<std::string>{"first", "second"}));
  // on_exit ran once, after the single initialisation.
  EXPECT_EQ(journal, (std::vector<std::string>{"init a null", "exit a"}));
  EXPECT_EQ(h.backend->window("first")->url, "https://front.test/?v=1");
  EXPECT_FALSE(h.backend->window("second")->visible);
}

TEST(App, NothingHoldsItOnceItsLoopHasEnded) {
  Harness h;
  std::promise<void> waiting;
  h.run_then_exit([&] {
    // Before the loop ends, the body leaves four things holding copies of the handle.
    auto app = h.handle();
    // What a client's code hands a handle to: a task waiting on its timer, a window's event handler,
    // a native listener, and a task queued behind a running one.
    app.runtime().spawn([](AppHandle, std::promise<void>& started) -> asio::awaitable<void> {
      started.set_value();
      co_await Runtime::sleep(std::chrono::hours(1));
    }(app, waiting));
    // Waits until the coroutine has started, so its frame holds its handle copy while it sleeps.
    waiting.get_future().wait();
    app.get_webview_window("first")->on_window_event([app](const WindowEvent&) { (void)app; });
    app.listen("app:anything", [app](const Json&) { (void)app; });
  });
  // Once the app object itself is dropped, lifetime must be expired, so none of the handles
  // captured above may keep the application alive.
  h.app.reset();
  EXPECT_TRUE(h.lifetime.expired()) << "something still holds the application after its loop has ended";
}

// The run hands back why the start did not complete, and nothing after it runs: neither the set-up
// hook after a window that could not be made, nor the exit handling (the caller ends the process).
TEST(App, AStartThatDoesNotCompleteFailsTheRunWithItsReason) {
  // One row for each way the start can fail: the set-up hook returning an error, or the second
  // window naming a parent that does not exist.
  const struct {
    bool window_fails;
    std::string error;
    std::vector<std::string> journal;
  } rows[] = {
      {false, "Failed to setup app: boom", {"init a null", "setup"}},
      {true, "failed to create window `second`: the parent window `nobody` does not exist", {"init a null"}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> journal;
    AppContext context = two_windows();
    if (row.window_fails) context.config.windows[1].parent = "nobody";
    Harness h(std::move(context), [&journal](Builder& b) {
      b.plugin(std::make_unique<JournalService>("a", journal));
      b.setup([&journal](AppHandle&) -> Result<void> {
        journal.push_back("setup");
        return fail("boom");
      });
    });
    // run_return hands back a Result instead of an exit code, so the failure reason can be
    // compared.
    const auto ran = h.app->run_return();
    ASSERT_FALSE(ran) << row.error;
    EXPECT_EQ(ran.error().message, row.error);
    EXPECT_EQ(journal, row.journal) << row.error;
  }
}

Result<std::string> hello(CommandContext&) {
  return std::string("hi");
}

TEST(App, AnswersPageCallsOnBothRoads) {
  static constexpr Command kAppCommands[] = {{"hello", handler<&hello>}};
  std::vector<std::string> journal;
  Harness h(two_windows(), [&](Builder& b) {
    b.plugin(std::make_unique<JournalService>("journal", journal));
    b.invoke_handler(kAppCommands);
  });
  std::vector<InvokeResponse> answers;
  h.run([&](AppHandle app) {
    // Bare names are looked up case-sensitively, and a plugin command is refused by the ACL when
    // it is not granted; the channel command only has to fail. Each answer comes back as a future
    // from the backend.
    for (const char* command : {"hello", "Hello", "plugin:journal|ping", "plugin:__VEYRA_CHANNEL__|fetch"})
      answers.push_back(h.backend->simulate_call("first", command, Json::object()).get());
    app.exit(0);
  });
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(std::get<Json>(answers[0].value), "hi");
  EXPECT_EQ(std::get<std::string>(answers[1].value), "Command Hello not found");
  EXPECT_EQ(std::get<std::string>(answers[2].value), "Command plugin:journal|ping not allowed by ACL");
  EXPECT_FALSE(answers[3].ok());
}

TEST(WebviewWindow, ShowsAtOnceOnTheMainThreadButAlwaysQueuesDestruction) {
  std::vector<std::string> log_in_setup;
  bool registered_after_destroy = false;
  Harness h(two_windows(), [&](Builder& b) {
    b.setup([&](AppHandle& app) {
      // Inside setup, show takes effect at once while destroy is only queued: the window stays
      // registered and the last logged action is the show.
      const auto second = app.get_webview_window("second");
      (void)second->destroy();
      (void)second->show();
      registered_after_destroy = app.get_webview_window("second").has_value();
      log_in_setup = h.backend->log();
      return Result<void>();
    });
  });
  h.run([&](AppHandle app) {
    h.backend->wait_until(
        [&] { return h.backend->window("second") && h.backend->window("second")->destroyed; }, 5s);
    app.exit(0);
  });
  EXPECT_TRUE(registered_after_destroy);
  EXPECT_EQ(log_in_setup.back(), "show second");
  const auto log = h.backend->log();
  EXPECT_NE(std::ranges::find(log, "destroy second"), log.end());
  EXPECT_TRUE(h.backend->window("second")->destroyed);
}

TEST(WebviewWindow, VisibilityIsAnsweredByTheMainThreadAndFailsOnceTheLoopHasEnded) {
  Harness h;
  Result<bool> first_visible = false, second_visible = true;
  // A handle taken before run outlives the loop, so the same window can still be asked for after
  // the loop has ended.
  AppHandle app = h.app->handle();
  h.run([&](AppHandle handle) {
    first_visible = handle.get_webview_window("first")->is_visible();
    second_visible = handle.get_webview_window("second")->is_visible();
    handle.exit(0);
  });
  EXPECT_EQ(first_visible, true);
  EXPECT_EQ(second_visible, false);
  const auto window = app.get_webview_window("first");
  ASSERT_TRUE(window);
  // With no loop to answer, querying, showing and destroying all return errors.
  EXPECT_FALSE(window->is_visible());
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->destroy());
}

TEST(WindowEvents, CloseRequestsCanBePreventedAndTheLastWindowEndsTheApp) {
  std::vector<std::string> events;
  Harness h(two_windows(), [&](Builder& b) {
    b.setup([&](AppHandle& app) {
      // The init-capture `prevent` makes the handler block only the first close request.
      app.get_webview_window("first")->on_window_event([&, prevent = true](const WindowEvent& event) mutable {
        if (const auto* close = std::get_if<window_event::CloseRequested>(&event)) {
          events.push_back("close-requested");
          if (prevent) close->api.prevent_close();
          prevent = false;
        } else if (std::holds_alternative<window_event::Destroyed>(event)) {
          events.push_back("destroyed");
        }
      });
      return Result<void>();
    });
  });
  const int code = h.run([&](AppHandle app) {
    h.backend->simulate_close_request("first");
    // An empty task on the main thread waits until the first close request has been handled, so
    // the window is known to still exist.
    h.backend->call_on_main([] {});
    EXPECT_TRUE(app.get_webview_window("first"));
    // This request is not prevented, so `first` is destroyed; destroying `second` then leaves no
    // window, which ends the run with code 0.
    h.backend->simulate_close_request("first");
    (void)app.get_webview_window("second")->destroy();
  });
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested", "close-requested", "destroyed"}));
  EXPECT_EQ(code, 0);
}

TEST(Menu, TheDefaultMenuHasSixSubmenus) {
  Harness h;
  const auto menu = h.backend->menu();
  // The app menu is titled with product_name and followed by File, Edit, View, Window and Help;
  // the last two carry fixed ids, and Help is empty.
  ASSERT_EQ(menu.size(), 6u);
  std::vector<std::string> titles;
  for (const auto& submenu : menu) titles.push_back(submenu.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"demo", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(menu[4].id, "__veyra_window_menu__");
  EXPECT_EQ(menu[5].id, "__veyra_help_menu__");
  EXPECT_TRUE(menu[5].items.empty());
  EXPECT_EQ(display_title(menu[2].items[3].text), "Cut");
  EXPECT_EQ(menu[0].items.front().text, "About demo");
}

}  // namespace
}  // namespace veyra
