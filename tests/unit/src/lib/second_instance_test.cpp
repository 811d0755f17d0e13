// The client's second-instance callback: the argument list's quoted form, the lines it prints, the
// event to pages and listeners, and the focus request on the main window.

#include "src/lib/second_instance.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "context/app_context.hpp"
#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/shell/app.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(QuotedList, EscapesWhatDoesNotReadAsItself) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  const Case cases[] = {
      {"kvr-web://a?b=c", R"("kvr-web://a?b=c")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"a\0b"s, R"("a\0b")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"e\xcc\x81", R"("e\u{301}")"},                // a combining acute accent
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // é stands as it is
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // so does an emoji
      {"it's", R"("it's")"},
      {"a\xc2\xa0"
       "b\xe2\x80\x8b"
       "c\xe2\x80\xa8",
       R"("a\u{a0}b\u{200b}c\u{2028}")"},  // spaces, format, line separator
      {"\xe0\xa4\x95\xe0\xa4\xbe",
       "\"\xe0\xa4\x95\xe0\xa4\xbe\""},        // a spacing vowel sign extends no grapheme
      {"\xf3\xa0\x80\x81", R"("\u{e0001}")"},  // a tag character: not printable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quoted_list({c.arg}), "[" + c.quoted + "]");
  }
}

TEST(QuotedList, SeparatesArgumentsWithCommaAndSpace) {
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({""}), R"([""])");
  EXPECT_EQ(quoted_list({"/bin/kestrova", "", "b"}), R"(["/bin/kestrova", "", "b"])");
}

// A running client with its main window shown, its loop on the test's thread.
struct Running {
  veyra::InprocBackend* backend = nullptr;
  std::optional<veyra::App> app;
  std::mutex mutex;
  std::vector<veyra::Json> events;

  explicit Running(bool with_main = true) {
    auto owned = std::make_unique<veyra::InprocBackend>();
    backend = owned.get();
    backend->set_deadline(20s);
    veyra::Builder builder(std::move(owned));
    builder.worker_threads(1);
    veyra::AppContext context;
    context.config.build.frontend_dist = *veyra::Url::parse("https://front.test/");
    veyra::WindowSettings window;
    window.label = with_main ? std::string(kMainLabel) : "other";
    context.config.windows = {window};
    app.emplace(*builder.build(std::move(context)));
    app->handle().listen(std::string(kDeepLinkEvent), [this](const veyra::Json& payload) {
      std::lock_guard lock(mutex);
      events.push_back(payload);
    });
  }

  // What the callback printed for one later launch, with the loop running until its requests are done.
  std::string second_instance(std::vector<std::string> args) {
    testing::internal::CaptureStdout();
    std::jthread worker([&] {
      veyra::AppHandle handle = app->handle();
      backend->call_on_main([] {});  // the windows exist once the loop serves its queue
      on_second_instance(handle, std::move(args), "/later");
      backend->call_on_main([] {});  // the focus request was queued before this
      handle.exit(0);
    });
    EXPECT_EQ(app->run_return(), 0);
    worker.join();
    return testing::internal::GetCapturedStdout();
  }

  bool focused_main() {
    const auto log = backend->log();
    return std::ranges::find(log, "focus " + std::string(kMainLabel)) != log.end();
  }
};

TEST(OnSecondInstance, ForwardsTheFirstDeepLinkOnceAndFocusesMain) {
  Running running;
  EXPECT_EQ(
      running.second_instance({"/bin/kestrova", "kvr-web://a", "kvr-web://b"}),
      "a new app instance was opened with [\"/bin/kestrova\", \"kvr-web://a\", \"kvr-web://b\"] and the deep "
      "link event was already triggered\n"
      "New instance args: [\"/bin/kestrova\", \"kvr-web://a\", \"kvr-web://b\"]\n"
      "Forwarding Deep Link: kvr-web://a\n");
  EXPECT_EQ(running.events, std::vector<veyra::Json>{"kvr-web://a"});
  EXPECT_TRUE(running.focused_main());
}

TEST(OnSecondInstance, OnlyTheProgramPathPrintsBothLinesAndFocusesWithoutAnEvent) {
  Running running;
  EXPECT_EQ(
      running.second_instance({"/bin/kestrova"}),
      "a new app instance was opened with [\"/bin/kestrova\"] and the deep link event was already triggered\n"
      "New instance args: [\"/bin/kestrova\"]\n");
  EXPECT_TRUE(running.events.empty());
  EXPECT_TRUE(running.focused_main());
}

TEST(OnSecondInstance, ALinkInTheMiddleOfAnArgumentIsPrintedPlain) {
  Running running(/*with_main=*/false);
  const std::string odd = "/tmp/\"x\\y z://q";
  const std::string out = running.second_instance({"/bin/kestrova", odd});
  EXPECT_NE(out.find(R"(New instance args: ["/bin/kestrova", "/tmp/\"x\\y z://q"])"), std::string::npos)
      << out;
  // Plain, yet a backslash is written as two, so that the two characters "\n" never print as a line feed
  // would.
  EXPECT_NE(out.find(R"(Forwarding Deep Link: /tmp/"x\\y z://q)"
                     "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(running.events, std::vector<veyra::Json>{odd});
  EXPECT_FALSE(running.focused_main());
}

// A link cannot print a line of its own, nor turn the rest of its line around; the pages get it as it came.
TEST(OnSecondInstance, ALinkForgesNoLine) {
  Running running(/*with_main=*/false);
  const std::string forged =
      "kvr-web://x\nTask completed: frontend\r\x1b[2K\xe2\x80\xae"
      "evil";
  EXPECT_EQ(running.second_instance({"/bin/kestrova", forged}),
            "a new app instance was opened with [\"/bin/kestrova\", \"kvr-web://x\\nTask completed: "
            "frontend\\r\\u{1b}[2K\\u{202e}evil\"] and the deep link event was already triggered\n"
            "New instance args: [\"/bin/kestrova\", \"kvr-web://x\\nTask completed: "
            "frontend\\r\\u{1b}[2K\\u{202e}evil\"]\n"
            "Forwarding Deep Link: kvr-web://x\\nTask completed: frontend\\r\\u{1b}[2K\\u{202e}evil\n");
  EXPECT_EQ(running.events, std::vector<veyra::Json>{forged});
}

}  // namespace
}  // namespace kestrova
