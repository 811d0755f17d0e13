// The opener: what its scopes let a page open, and how an admitted URL reaches the desktop's opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "context/app_context.hpp"
#include "tests/unit/support/app_harness.hpp"
#include "veyra/services/opener/opener_scope.hpp"
#include "veyra/services/opener/opener_service.hpp"
#include "veyra/services/opener/spawn.hpp"

namespace veyra::opener {
namespace {

using namespace std::chrono_literals;
using kestrova::testing::error_of;
namespace fs = std::filesystem;

const std::optional<std::string> kNoProgram;

// The scope that the client's tables give open_url in `window`.
OpenerScope client_scope(std::string_view window) {
  // Built on the first call and reused for every later call in this test binary, so both windows
  // are judged against the same tables.
  static const AppContext context = kestrova::build_app_context();
  const Url page = *Url::parse(kestrova::frontend_address_text());
  // The authority resolves the command for this window and the client's own page. EXPECT rather
  // than ASSERT is used here because gtest's fatal assertions only work in functions that return
  // void.
  auto admitted = context.authority.resolve("plugin:opener|open_url", {window, window, page});
  EXPECT_TRUE(admitted);
  // The scope is read from the command's grants and the global grants together.
  auto scope = read_opener_scope(admitted->command_scope(), admitted->global_scope());
  EXPECT_TRUE(scope) << scope.error().message;
  return *scope;
}

TEST(OpenerScope, ClientTablesOpenTheDefaultSchemesAndBitcoinOnly) {
  struct Case {
    const char* url;
    bool opened;
  };
  // The scope matches the text exactly as given. An upper-case scheme or a leading space fails,
  // while "bitcoin", "bitcoins" and a bare "mailto:" pass. Passing the scope is not enough,
  // though: the service still refuses "bitcoins" as not an absolute URL.
  const Case cases[] = {
      {"https://example.org/a?b#c", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+4930123", true},
      {"bitcoin:1BoatSLRHtKNngkdXEeobR76b53LETtpyT", true},
      {"bitcoin", true},
      {"bitcoins", true},
      {"mailto:", true},
      {"tel:", true},
      {"HTTPS://EXAMPLE.ORG", false},
      {" https://example.org", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  // Both windows are expected to get the same answer for every case.
  for (const char* window : {"main", "child-window1"}) {
    const OpenerScope scope = client_scope(window);
    for (const auto& c : cases) {
      EXPECT_EQ(scope.permits(Target::url, c.url, kNoProgram), c.opened) << c.url << " in " << window;
      // These tables grant no program condition, so naming any program refuses every URL, even one
      // that would open without it.
      EXPECT_FALSE(scope.permits(Target::url, c.url, "firefox")) << c.url;
    }
    // The target kind is part of the check: path targets are refused here even when the text is a
    // URL.
    EXPECT_FALSE(scope.permits(Target::path, "/tmp/report.pdf", kNoProgram));
    EXPECT_FALSE(scope.permits(Target::path, "https://example.org", kNoProgram));
  }
}

TEST(OpenerScope, DenyComesFirstAndTheProgramConditionHolds) {
  // Turns a JSON object into a grant map. Only string and boolean members are kept; any other
  // member is dropped without an error.
  const auto value = [](Json json) {
    GrantValue::Map map;
    for (const auto& [key, item] : json.items()) {
      if (item.is_string())
        map.emplace(key, GrantValue::text(item.get<std::string>()));
      else if (item.is_boolean())
        map.emplace(key, GrantValue(std::in_place_type<bool>, item.get<bool>()));
    }
    return GrantValue::map(std::move(map));
  };
  // The first list allows and the second denies. Per the cases below: "app": true admits any
  // program or none, "viewer" needs exactly that name, and false admits nothing at all, with or
  // without a program.
  const ScopeGrant command{
      {value({{"url", "https://*"}, {"app", true}}), value({{"url", "x:*"}, {"app", "viewer"}}),
       value({{"url", "y:*"}, {"app", false}}), value({{"path", "/srv/docs/*"}})},
      {value({{"url", "https://blocked.test/*"}})}};
  // An empty global grant, so only the command's grants count.
  auto scope = read_opener_scope(command, {});
  ASSERT_TRUE(scope) << scope.error().message;

  struct Case {
    Target target;
    const char* text;
    std::optional<std::string> with;
    bool opened;
  };
  // The deny entry wins over the broader https allow. A path containing "..", including
  // "/srv/docs/a/.." which names the docs folder itself, is refused even though its text starts
  // with the allowed prefix.
  const Case cases[] = {
      {Target::url, "https://a.test/", std::nullopt, true},
      {Target::url, "https://a.test/", "any-browser", true},
      {Target::url, "https://blocked.test/page", std::nullopt, false},
      {Target::url, "x:1", "viewer", true},
      {Target::url, "x:1", "Viewer", false},
      {Target::url, "x:1", std::nullopt, false},
      {Target::url, "y:1", std::nullopt, false},
      {Target::url, "y:1", "viewer", false},
      {Target::path, "/srv/docs/a.pdf", std::nullopt, true},
      {Target::url, "/srv/docs/a.pdf", std::nullopt, false},
      {Target::path, "/srv/docs/../secrets/key", std::nullopt, false},
      {Target::path, "/srv/docs/a/..", std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scope->permits(c.target, c.text, c.with), c.opened)
        << c.text << " with " << c.with.value_or("-");
}

// Each value below is refused as a whole rather than skipped: a plain string instead of a map, a
// map with no url or path key, a numeric app, and a pattern that cannot be parsed.
TEST(OpenerScope, ValuesThatAreNoEntryFailTheCall) {
  GrantValue::Map no_target;
  no_target.emplace("href", GrantValue::text("https://*"));
  GrantValue::Map bad_app;
  bad_app.emplace("url", GrantValue::text("https://*"));
  bad_app.emplace("app",
                  GrantValue(std::in_place_type<GrantValue::Number>, GrantValue::Number(std::int64_t{5})));
  GrantValue::Map bad_pattern;
  bad_pattern.emplace("url", GrantValue::text("https://[x"));
  const GrantValue values[] = {GrantValue::text("https://*"), GrantValue::map(no_target),
                               GrantValue::map(bad_app), GrantValue::map(bad_pattern)};
  for (const auto& value : values) {
    auto entry = read_scope_entry(value);
    ASSERT_FALSE(entry) << value.to_json()->dump();
    EXPECT_TRUE(entry.error().message.starts_with("invalid opener scope value ")) << entry.error().message;
  }
}

// " with <program>" is appended only when a program is given, and the text appears as-is, spaces
// and all.
TEST(OpenerScope, RefusalTexts) {
  EXPECT_EQ(refusal(Target::url, "file:///etc/passwd", std::nullopt),
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(refusal(Target::url, "https://a.test", "firefox"),
            "Not allowed to open url https://a.test with firefox");
  EXPECT_EQ(refusal(Target::path, "/tmp/a b", "gedit"), "Not allowed to open path /tmp/a b with gedit");
}

// A stand-in desktop opener first on PATH that records its arguments, NUL-terminated, in a file.
class StandInOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/kestrova-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "bin");
    fs::create_directory(dir_ / "empty");
    const fs::path script = dir_ / "bin" / "xdg-open";
    // printf writes each argument followed by a NUL, so arguments with spaces stay whole. The
    // script writes args.tmp and then renames it, so a poll that sees `args` never sees a
    // half-written file.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << (dir_ / "args.tmp").string()
                          << "'\nmv '" << (dir_ / "args.tmp").string() << "' '" << record().string() << "'\n";
    // Without the execute bit, the PATH lookup could not start the script.
    fs::permissions(script, fs::perms::owner_all);
    // If PATH was unset, saved_path_ stays empty, and TearDown then sets PATH to the empty string.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    // The bin directory comes first so that xdg-open resolves to the script; /usr/bin and /bin
    // stay on PATH for sh, printf and mv.
    use_path((dir_ / "bin").string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    use_path(saved_path_);
    fs::remove_all(dir_);
  }

  void use_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }
  fs::path record() const { return dir_ / "args"; }
  fs::path empty_dir() const { return dir_ / "empty"; }

  // The arguments the stand-in got, once it has run; none if it did not run within the time.
  std::optional<std::vector<std::string>> recorded_args(std::chrono::milliseconds timeout = 5s) const {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms until the renamed record appears or the deadline passes.
    while (!fs::exists(record())) {
      if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(record(), std::ios::binary);
    std::vector<std::string> args;
    // Splitting at NUL turns "a b\0" into {"a b"}; the NUL after the last argument adds no empty
    // element.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

 private:
  fs::path dir_;
  std::string saved_path_;
};

TEST_F(StandInOpener, OpenUrlStartsTheDesktopOpenerForAdmittedUrlsOnly) {
  kestrova::testing::AppHarness harness(
      [](Builder& builder) { builder.plugin(std::make_unique<OpenerService>(true)); });
  harness.run([&] {
    // A record equal to this text as a single argument shows the URL reached xdg-open unsplit and
    // unexpanded.
    const std::string url = "https://example.org/a b?c=d&e=$(touch x)";
    const auto opened = harness.call("main", "plugin:opener|open_url", {{"url", url}});
    ASSERT_TRUE(opened.ok()) << error_of(opened);
    EXPECT_EQ(std::get<Json>(opened.value), nullptr);
    EXPECT_EQ(recorded_args(), std::vector<std::string>{url});
    // Removed so that the final check below sees only runs started by later calls.
    fs::remove(record());

    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}})),
              "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_url",
                                    {{"url", "https://a.test"}, {"with", "firefox"}})),
              "Not allowed to open url https://a.test with firefox");
    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_url", {{"url", "bitcoins"}})),
              "Not allowed to open url bitcoins: not an absolute URL");
    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_path", {{"path", "/tmp/report.pdf"}})),
              "Not allowed to open path /tmp/report.pdf");
    // A wrong argument type fails in the args check, with its own message, before any scope check.
    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_url", {{"url", 5}})),
              "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, expected "
              "a string");
    // A short wait is enough here, because the opener had seconds to run after the first call.
    EXPECT_FALSE(recorded_args(200ms)) << "a refused call started the opener";
  });
}

TEST_F(StandInOpener, LinksThatAskForANewWindowGoToTheOpenerWhenLinksAreOn) {
  // The flag given to OpenerService decides whether new-window links go to the opener.
  for (const bool links_on : {true, false}) {
    SCOPED_TRACE(links_on);
    kestrova::testing::AppHarness harness(
        [links_on](Builder& builder) { builder.plugin(std::make_unique<OpenerService>(links_on)); });
    harness.run([&] {
      harness.backend->simulate_new_window_link("main", "https://example.org/news");
      if (links_on) {
        EXPECT_EQ(recorded_args(), std::vector<std::string>{"https://example.org/news"});
        fs::remove(record());
      }
      // Other schemes stay with the page; a remote page's link is judged like its own call.
      harness.backend->simulate_new_window_link("main", "file:///etc/passwd");
      harness.backend->simulate_new_window_link("splash", "https://example.org/from-splash");
      // With links off the record was never removed, so this check also shows that the https link
      // was not opened.
      EXPECT_FALSE(recorded_args(300ms)) << "a link that is not to be opened started the opener";
    });
  }
}

TEST_F(StandInOpener, AMissingOpenerAnswersTheSystemsError) {
  // Set before the harness runs, so xdg-open cannot be found; the answer carries the system's
  // error text.
  use_path(empty_dir().string());
  kestrova::testing::AppHarness harness(
      [](Builder& builder) { builder.plugin(std::make_unique<OpenerService>(true)); });
  harness.run([&] {
    EXPECT_EQ(error_of(harness.call("main", "plugin:opener|open_url", {{"url", "https://example.org"}})),
              "failed to start xdg-open: No such file or directory");
  });
}

TEST_F(StandInOpener, AStartedProgramIsReapedWithoutBeingWaitedFor) {
  auto pid = spawn_detached({"xdg-open", "https://example.org"});
  ASSERT_TRUE(pid) << pid.error().message;
  // The script's last step is the rename, so once its record exists the script has finished its
  // work.
  ASSERT_TRUE(recorded_args());
  // A zombie keeps its /proc entry until someone reaps it.
  const fs::path entry = "/proc/" + std::to_string(*pid);
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (fs::exists(entry) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(entry)) << "the opener stayed a zombie";
}

}  // namespace
}  // namespace veyra::opener
