// "plugin:path|…" under a HOME and XDG directories pointed at a temporary tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/unit/support/shell_harness.hpp"

namespace veyra {
namespace {

using testing::ShellHarness;
namespace fs = std::filesystem;

// The eight path commands; each test builds its ShellHarness from this list before calling any of
// them.
const std::vector<std::string> kPathCommands = {
    "plugin:path|resolve_directory", "plugin:path|basename", "plugin:path|dirname",   "plugin:path|extname",
    "plugin:path|is_absolute",       "plugin:path|join",     "plugin:path|normalize", "plugin:path|resolve"};

// Fixture that gives each test its own HOME inside the temporary directory, with a fixed
// user-dirs.dirs file. It also clears the XDG and related variables, so the expected paths follow
// only from HOME and that file, not from the machine running the tests.
class PathService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time from sharing one
    // tree; TearDown removes it after each test.
    root_ = fs::temp_directory_path() / ("path-test-" + std::to_string(::getpid()));
    // One call creates root_, home and home/.config; .config has to exist before the user-dirs
    // file is written into it below.
    fs::create_directories(root_ / "home/.config");
    home_ = (root_ / "home").string();
    // Because SetUp runs before each test, a variable that one test sets is cleared again before
    // the next.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "APPIMAGE"})
      ::unsetenv(name);
    ::setenv("HOME", home_.c_str(), 1);
    // The temporary stream is flushed and closed at the end of the statement. The entries cover
    // the forms the first test relies on: a comment line, a $HOME value containing a space, an
    // absolute path with a trailing slash, a value equal to HOME itself and a relative path. The
    // test expects the space kept, the slash dropped and the last two entries treated as
    // undefined.
    std::ofstream(root_ / "home/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                         << "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
                                                         << "XDG_DOWNLOAD_DIR=\"/srv/incoming/\"\n"
                                                         << "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                         << "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
                                                         << "XDG_VIDEOS_DIR=\"relative/ignored\"\n";
  }
  // Removes the whole temporary tree, user-dirs file included.
  void TearDown() override { fs::remove_all(root_); }

  // Asks for one numbered base directory; callers that expect a refusal pass error and read the
  // message from it afterwards.
  Json resolve(ShellHarness& harness, int directory, std::string* error = nullptr) {
    return harness.answer("plugin:path|resolve_directory", {{"directory", directory}}, error);
  }

  // Root of the temporary tree; HOME is root_/home.
  fs::path root_;
  // HOME as text, the prefix of most expected paths.
  std::string home_;
};

TEST_F(PathService, BaseDirectoriesFollowTheXdgEnvironmentAndTheUserDirs) {
  ShellHarness harness(kPathCommands);
  harness.run_then_exit([&] {
    // The expected application-specific paths end in this identifier, e.g. 13 must give home_ +
    // "/.config/" + id, so the service has to derive the same one.
    const std::string id = "org.example.kestrel";
    struct Case {
      int directory;
      std::string expected;
    };
    // With only HOME set, the XDG fallbacks under it.
    for (const auto& [directory, expected] : std::vector<Case>{{1, home_ + "/Music"},
                                                               {2, home_ + "/.cache"},
                                                               {3, home_ + "/.config"},
                                                               {4, home_ + "/.local/share"},
                                                               {5, home_ + "/.local/share"},
                                                               {7, "/srv/incoming"},
                                                               {12, "/tmp"},
                                                               {13, home_ + "/.config/" + id},
                                                               {14, home_ + "/.local/share/" + id},
                                                               {15, home_ + "/.local/share/" + id},
                                                               {16, home_ + "/.cache/" + id},
                                                               {17, home_ + "/.local/state/" + id + "/logs"},
                                                               {18, home_ + "/Desk top"},
                                                               {19, home_ + "/.local/bin"},
                                                               {20, home_ + "/.local/share/fonts"},
                                                               {21, home_}})
      EXPECT_EQ(resolve(harness, directory), expected) << directory;

    // A directory the desktop does not define, or switched off by setting it to HOME, is no guess.
    for (const auto& [directory, key] : std::vector<std::pair<int, std::string>>{{6, "XDG_DOCUMENTS_DIR"},
                                                                                 {8, "XDG_PICTURES_DIR"},
                                                                                 {9, "XDG_PUBLICSHARE_DIR"},
                                                                                 {10, "XDG_VIDEOS_DIR"},
                                                                                 {23, "XDG_TEMPLATES_DIR"}}) {
      // A fresh string per case keeps one case's message from being read by the next. Each message
      // must name the key, e.g. 9 fails on XDG_PUBLICSHARE_DIR, which is set to "$HOME/", and 10
      // on XDG_VIDEOS_DIR, whose value is relative.
      std::string error;
      resolve(harness, directory, &error);
      EXPECT_NE(error.find("the desktop defines no"), std::string::npos) << directory << ": " << error;
      EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    std::string error;
    resolve(harness, 22, &error);
    // Compared whole, because SetUp left XDG_RUNTIME_DIR unset.
    EXPECT_EQ(error,
              "the session defines no runtime directory: XDG_RUNTIME_DIR is not set to an absolute path");
    // The test binary is no installed program.
    resolve(harness, 11, &error);
    EXPECT_NE(error.find("is not in a bin directory"), std::string::npos) << error;

    // Absolute XDG settings win; relative ones are ignored.
    const std::string config = (root_ / "conf").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("TMPDIR", "/var/tmp/", 1);
    // These results follow from variables set after the harness started, so the service has to
    // read the environment at each call; the absolute XDG_CONFIG_HOME moves 13 to root_/conf/<id>.
    EXPECT_EQ(resolve(harness, 13), config + "/" + id);
    // The relative XDG_CACHE_HOME is ignored, so 2 keeps the fallback under HOME.
    EXPECT_EQ(resolve(harness, 2), home_ + "/.cache");
    EXPECT_EQ(resolve(harness, 22), "/run/user/1000");
    // TMPDIR's trailing slash is dropped: "/var/tmp/" gives "/var/tmp".
    EXPECT_EQ(resolve(harness, 12), "/var/tmp");
    // The user-dirs file is read from the configuration directory, which now has none.
    resolve(harness, 18, &error);
    // root_/conf was never created, so the file looked up there is missing and the message names
    // its full path.
    EXPECT_NE(error.find(config + "/user-dirs.dirs"), std::string::npos) << error;
  });
}

TEST_F(PathService, APagesPathStaysUnderItsBase) {
  ShellHarness harness(kPathCommands);
  harness.run_then_exit([&] {
    // Base 21 is HOME itself, as the first test shows, so each expected result is home_ plus the
    // folded relative path.
    auto under_home = [&](const std::string& path, std::string* error = nullptr) {
      return harness.answer("plugin:path|resolve_directory", {{"directory", 21}, {"path", path}}, error);
    };
    EXPECT_EQ(under_home("notes/today.txt"), home_ + "/notes/today.txt");
    // Dots are folded before the containment check: a/../b/./c becomes b/c, which stays inside
    // HOME.
    EXPECT_EQ(under_home("a/../b/./c"), home_ + "/b/c");
    // An empty relative path gives the base with no trailing slash.
    EXPECT_EQ(under_home(""), home_);
    // Each of these rises above the base once folded, e.g. a/../../x folds to ../x; the message
    // quotes the path exactly as it was sent.
    for (const std::string climbing : {"..", "../x", "a/../../x", "./.."}) {
      std::string error;
      under_home(climbing, &error);
      EXPECT_EQ(error, "path `" + climbing + "` climbs out of its base directory");
    }
    std::string error;
    under_home("/etc/passwd", &error);
    // An absolute path gets a message of its own, distinct from the one for climbing.
    EXPECT_EQ(error, "path `/etc/passwd` is absolute: it must be relative to its base directory");

    // The first test accepts 1 to 23; 0 and 24 lie just outside that range and "Home" is not a
    // number, so all three must fail argument validation, matched by the message prefix.
    for (const Json& directory : {Json(0), Json(24), Json("Home")}) {
      harness.answer("plugin:path|resolve_directory", {{"directory", directory}}, &error);
      EXPECT_TRUE(error.starts_with("invalid args `directory` for command `plugin:path|resolve_directory`"))
          << error;
    }
  });
}

TEST_F(PathService, TextOperationsAnswerPages) {
  ShellHarness harness(kPathCommands);
  harness.run_then_exit([&] {
    // ext is removed as a literal suffix of the last component: "/a/b.png" with ".png" gives "b".
    EXPECT_EQ(harness.answer("plugin:path|basename", {{"path", "/a/b.png"}, {"ext", ".png"}}), "b");
    EXPECT_EQ(harness.answer("plugin:path|basename", {{"path", "/a/b.png"}}), "b.png");
    EXPECT_EQ(harness.answer("plugin:path|dirname", {{"path", "/a/b.png"}}), "/a");
    // The extension comes back without its dot.
    EXPECT_EQ(harness.answer("plugin:path|extname", {{"path", "/a/b.png"}}), "png");
    std::string error;
    // A name with no dot is an error rather than an empty answer.
    harness.answer("plugin:path|extname", {{"path", "/a/README"}}, &error);
    EXPECT_EQ(error, "path `/a/README` has no extension");
    EXPECT_EQ(harness.answer("plugin:path|is_absolute", {{"path", "a"}}), false);
    // join folds "..": a, .., b gives b.
    EXPECT_EQ(harness.answer("plugin:path|join", {{"paths", {"a", "..", "b"}}}), "b");
    EXPECT_EQ(harness.answer("plugin:path|normalize", {{"path", "/a//b/../c"}}), "/a/c");
    // resolve starts from the process's current directory, so x then ../y lands at cwd + "/y".
    EXPECT_EQ(harness.answer("plugin:path|resolve", {{"paths", {"x", "../y"}}}),
              fs::current_path().string() + "/y");
    // A single string where a list of paths is required fails validation of paths.
    harness.answer("plugin:path|join", {{"paths", "a/b"}}, &error);
    EXPECT_TRUE(error.starts_with("invalid args `paths` for command `plugin:path|join`")) << error;
  });
}

}  // namespace
}  // namespace veyra
