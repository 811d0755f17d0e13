// The dialog service on the in-process desktop: what each call shows, what each answer gives the
// page, and that one window shows one dialog at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/unit/support/app_harness.hpp"
#include "veyra/services/plugins.hpp"

namespace veyra::dialog {
namespace {

using namespace std::chrono_literals;
using kestrova::testing::error_of;

// A harness with only the dialog plugin. Calls come from window "main" and return a future,
// because an answer waits until the simulated user acts on the desktop.
struct DialogApp : kestrova::testing::AppHarness {
  DialogApp() : AppHarness([](Builder& builder) { builder.plugin(services::dialog()); }) {}
  InprocDesktop& desktop() { return backend->desktop(); }
  std::future<InvokeResponse> call(const std::string& command, Json args) {
    return backend->simulate_call("main", "plugin:dialog|" + command, InvokeBody(std::move(args)));
  }
  // The dialog shown `index`-th, once it is.
  InprocDesktop::DialogRecord shown(std::size_t index) {
    // Polls for up to 5 s. On a timeout the EXPECT fails, and the at() below then throws out of
    // range.
    EXPECT_TRUE(backend->wait_until([&] { return desktop().dialogs().size() > index; }, 5s));
    return desktop().dialogs().at(index);
  }
  // std::get throws if the shown dialog is a file dialog instead of a message.
  MessageDialog message_shown(std::size_t index) { return std::get<MessageDialog>(shown(index).dialog); }
};

// Folds every outcome into Json so each EXPECT_EQ compares one type. A timeout becomes "no
// answer", and an error string gets an "error: " prefix.
Json answer_of(std::future<InvokeResponse>& answer) {
  if (answer.wait_for(5s) != std::future_status::ready) return "no answer";
  const auto response = answer.get();
  if (const auto* error = std::get_if<std::string>(&response.value)) return "error: " + *error;
  return std::get<Json>(response.value);
}

TEST(Dialog, MessageButtonSetsShowAndAnswer) {
  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> labels;
    std::optional<std::size_t> pressed;
    Json answer;
  };
  // A nullopt press means the dialog was dismissed, which answers with the last button ("OK",
  // "No", "C"). The default OK answers "Ok", while a relabelled or custom one answers its own
  // label.
  const std::vector<Case> cases = {
      {"no buttons", Json::object(), {"OK"}, 0, "Ok"},
      {"ok dismissed", Json::object(), {"OK"}, std::nullopt, "Ok"},
      {"relabelled ok", {{"okButtonLabel", "Fine"}}, {"Fine"}, 0, "Fine"},
      {"ok cancel", {{"buttons", "OkCancel"}}, {"OK", "Cancel"}, 1, "Cancel"},
      {"yes no dismissed", {{"buttons", "YesNo"}}, {"Yes", "No"}, std::nullopt, "No"},
      {"yes no cancel", {{"buttons", "YesNoCancel"}}, {"Yes", "No", "Cancel"}, 1, "No"},
      {"custom ok", {{"buttons", {{"OkCustom", "Go"}}}}, {"Go"}, 0, "Go"},
      {"custom pair", {{"buttons", {{"OkCancelCustom", {"Save", "Drop"}}}}}, {"Save", "Drop"}, 0, "Save"},
      {"custom three",
       {{"buttons", {{"YesNoCancelCustom", {"A", "B", "C"}}}}},
       {"A", "B", "C"},
       std::nullopt,
       "C"},
  };
  DialogApp app;
  app.run([&] {
    // Each dialog is answered before the next call, so the case index is also the index of its
    // shown dialog.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(c.name);
      Json args = c.args;
      args["message"] = "Saved.";
      auto answer = app.call("message", args);
      const MessageDialog shown = app.message_shown(i);
      EXPECT_EQ(shown.buttons, c.labels);
      EXPECT_EQ(shown.message, "Saved.");
      app.desktop().answer_message(i, c.pressed);
      EXPECT_EQ(answer_of(answer), c.answer);
    }
  });
}

TEST(Dialog, AskAndConfirmTakeTheirLabelsKindAndTitle) {
  DialogApp app;
  app.run([&] {
    auto asked = app.call("ask", {{"message", "Delete?"}, {"kind", "warning"}, {"yesButtonLabel", "Delete"}});
    const MessageDialog ask = app.message_shown(0);
    // With no title given, the product name is used.
    EXPECT_EQ(ask.title, "kestrova") << "the product name stands in for a missing title";
    EXPECT_EQ(ask.kind, MessageKind::warning);
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Delete", "No"}));
    // For ask, the first button (the yes label) answers true.
    app.desktop().answer_message(0, 0);
    EXPECT_EQ(answer_of(asked), true);

    auto confirmed = app.call("confirm", {{"message", "Go on?"}, {"title", "Upload"}, {"kind", "error"}});
    const MessageDialog confirm = app.message_shown(1);
    EXPECT_EQ(confirm.title, "Upload");
    EXPECT_EQ(confirm.kind, MessageKind::error);
    EXPECT_EQ(confirm.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // For confirm, a dismissal answers false.
    app.desktop().answer_message(1, std::nullopt);
    EXPECT_EQ(answer_of(confirmed), false);

    auto bad = app.call("ask", {{"message", "x"}, {"kind", "question"}});
    // The kind must be "info", "warning" or "error".
    EXPECT_EQ(answer_of(bad),
              "error: invalid args `kind` for command `plugin:dialog|ask`: unknown kind \"question\", "
              "expected \"info\", "
              "\"warning\" or \"error\"");
    auto bad_buttons =
        app.call("message", {{"message", "x"}, {"buttons", {{"OkCancelCustom", {"only one"}}}}});
    // OkCancelCustom needs exactly two labels; one is refused before anything is shown.
    EXPECT_EQ(answer_of(bad_buttons),
              "error: invalid args `buttons` for command `plugin:dialog|message`: `OkCancelCustom` takes 2 "
              "labels, got 1");
  });
}

TEST(Dialog, AWindowShowsOneDialogAtATime) {
  DialogApp app;
  app.run([&] {
    auto first = app.call("ask", {{"message", "first"}});
    // Both calls come from window "main", so the second must wait until the first dialog is
    // answered.
    auto second = app.call("confirm", {{"message", "second"}});
    app.shown(0);
    // An empty round trip through the main thread gives a wrongly shown second dialog the time to
    // appear and be counted.
    app.backend->call_on_main([] {});
    EXPECT_EQ(app.desktop().dialogs().size(), 1u);
    app.desktop().answer_message(0, 0);
    EXPECT_EQ(answer_of(first), true);
    EXPECT_EQ(app.message_shown(1).message, "second");
    app.desktop().answer_message(1, 0);
    EXPECT_EQ(answer_of(second), true);
  });
}

TEST(Dialog, FileDialogsMapTheirOptionsAndAnswerPathsOrNull) {
  DialogApp app;
  app.run([&] {
    auto opened =
        app.call("open", {{"options",
                           {{"title", "Pick images"},
                            {"defaultPath", "/tmp"},
                            {"multiple", true},
                            {"filters", {{{"name", "Images"}, {"extensions", {"png", ".JPG"}}}}}}}});
    const auto open = std::get<FileDialog>(app.shown(0).dialog);
    EXPECT_EQ(open.mode, FileDialogMode::open);
    EXPECT_EQ(open.title, "Pick images");
    EXPECT_EQ(open.folder, "/tmp");
    EXPECT_EQ(open.file_name, std::nullopt);
    EXPECT_TRUE(open.multiple);
    EXPECT_FALSE(open.directory);
    // A leading dot is stripped from an extension while its case is kept (".JPG" becomes "JPG").
    EXPECT_EQ(open.filters, (std::vector<FileFilter>{{"Images", {"png", "JPG"}}}));
    app.desktop().answer_files(0, std::vector<std::string>{"/tmp/a.png", "/tmp/b.jpg"});
    EXPECT_EQ(answer_of(opened), Json({"/tmp/a.png", "/tmp/b.jpg"}));

    auto folder = app.call("open", {{"options", {{"directory", true}}}});
    EXPECT_TRUE(std::get<FileDialog>(app.shown(1).dialog).directory);
    app.desktop().answer_files(1, std::vector<std::string>{"/tmp"});
    // Without "multiple", a single path answers as a string rather than an array.
    EXPECT_EQ(answer_of(folder), "/tmp");

    auto saved = app.call("save", {{"options", {{"defaultPath", "/tmp/report.txt"}}}});
    EXPECT_EQ(std::get<FileDialog>(app.shown(2).dialog).mode, FileDialogMode::save);
    app.desktop().answer_files(2, std::nullopt);
    // A dismissed save dialog answers null.
    EXPECT_EQ(answer_of(saved), nullptr);

    auto bad = app.call("open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"a/b"}}}}}}}});
    // An extension with a slash is refused. rfind(prefix, 0) == 0 checks only that the error
    // starts with the filters context.
    EXPECT_EQ(answer_of(bad).get<std::string>().rfind(
                  "error: invalid args `options` for command `plugin:dialog|open`: in `filters`", 0),
              0u);
  });
}

// Hostile options, all asked at once: each is refused with its error or shown in its turn, in the
// order asked, whatever the dialogs before it were; every shown one is dismissed and answers null.
TEST(Dialog, HostileOptionsAreRefusedOrShownInTheirTurn) {
  namespace fs = std::filesystem;
  // The process id keeps the folder apart from other test runs.
  const fs::path dir = fs::temp_directory_path() / ("kestrova-dialog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Removes the folder on every way out of the test, including an ASSERT's early return.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  // A named pipe exists but is neither a folder nor a regular file.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A link to itself makes resolving it fail with too many levels of symbolic links.
  fs::create_symlink(dir / "loop", dir / "loop");
  { std::ofstream(dir / "notes.txt") << "notes\n"; }

  // The folder and file name the dialog opens at.
  struct Shown {
    std::optional<std::string> folder;
    std::optional<std::string> file_name;
  };
  struct Case {
    std::string command;
    Json args;
    std::variant<Shown, std::string> outcome;  // what the dialog starts at, or the whole error
  };
  const std::string save_error = "invalid args `options` for command `plugin:dialog|save`: ";
  const std::string open_error = "invalid args `options` for command `plugin:dialog|open`: ";
  // Builds `count` filters named "F", each with `extensions` copies of "txt". filters(100, 100)
  // sits exactly at both limits.
  const auto filters = [](std::size_t count, std::size_t extensions) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
      list.push_back({{"name", "F"}, {"extensions", Json(std::vector<std::string>(extensions, "txt"))}});
    return list;
  };
  // An existing folder sets only the folder. An existing file splits into folder and name. A
  // missing file in an existing folder keeps only the folder. A missing parent or a bare relative
  // name keeps only the name. The limits checked are 4096 bytes for a path, 1024 for a title, 100
  // filters, 100 extensions, 256 for a name or label, 64 for an extension and 16384 for a message.
  // A huge number is still the wrong type.
  const std::vector<Case> cases = {
      {"save", {{"options", nullptr}}, Shown{}},
      {"save",
       {{"options", {{"defaultPath", (dir / "pipe").string()}}}},
       save_error + "in `defaultPath`: \"" + (dir / "pipe").string() + "\" is not a folder or a file"},
      {"open", {{"options", {{"defaultPath", dir.string()}}}}, Shown{dir.string(), {}}},
      {"open",
       {{"options", {{"defaultPath", "/dev/zero"}}}},
       open_error + "in `defaultPath`: \"/dev/zero\" is not a folder or a file"},
      {"open",
       {{"options", {{"defaultPath", (dir / "notes.txt").string()}}}},
       Shown{dir.string(), "notes.txt"}},
      {"open", {{"options", {{"defaultPath", (dir / "missing.txt").string()}}}}, Shown{dir.string(), {}}},
      {"save",
       {{"options", {{"defaultPath", (dir / "missing" / "report.txt").string()}}}},
       Shown{{}, "report.txt"}},
      {"save", {{"options", {{"defaultPath", "report.txt"}}}}, Shown{{}, "report.txt"}},
      {"save",
       {{"options", {{"defaultPath", (dir / "loop").string()}}}},
       save_error + "in `defaultPath`: cannot read \"" + (dir / "loop").string() +
           "\": Too many levels of symbolic links"},
      {"open",
       {{"options", {{"defaultPath", std::string("/tmp/a\0b", 8)}}}},
       open_error + "in `defaultPath`: \"/tmp/a\\u0000b\" holds a NUL character"},
      {"save",
       {{"options", {{"defaultPath", std::string(4097, 'a')}}}},
       save_error + "in `defaultPath`: expected at most 4096 bytes, got 4097"},
      {"save",
       {{"options", {{"title", std::string(1025, 'x')}}}},
       save_error + "in `title`: expected at most 1024 bytes, got 1025"},
      {"save", {{"options", {{"title", 1e308}}}}, save_error + "in `title`: expected a string"},
      {"open",
       {{"options", {{"filters", filters(101, 1)}}}},
       open_error + "in `filters`: expected at most 100 filters, got 101"},
      {"open",
       {{"options", {{"filters", filters(1, 101)}}}},
       open_error + "in `filters`: in element 0: in `extensions`: expected at most 100 extensions, got 101"},
      {"open",
       {{"options", {{"filters", {{{"name", std::string(257, 'n')}, {"extensions", {"txt"}}}}}}}},
       open_error + "in `filters`: in element 0: in `name`: expected at most 256 bytes, got 257"},
      {"save",
       {{"options", {{"filters", {{{"name", "Long"}, {"extensions", {std::string(65, 'e')}}}}}}}},
       save_error + "in `filters`: in element 0: in `extensions`: expected at most 64 bytes, got 65"},
      {"open", {{"options", {{"filters", filters(100, 100)}, {"title", std::string(1024, 'x')}}}}, Shown{}},
      {"message",
       {{"message", std::string(16 * 1024 + 1, 'm')}},
       "invalid args `message` for command `plugin:dialog|message`: expected at most 16384 bytes, got 16385"},
      {"ask",
       {{"message", "Sure?"}, {"noButtonLabel", std::string(257, 'n')}},
       "invalid args `noButtonLabel` for command `plugin:dialog|ask`: expected at most 256 bytes, got 257"},
      {"open", {{"options", {{"multiple", 1e308}}}}, open_error + "in `multiple`: expected a boolean"},
  };
  DialogApp app;
  app.run([&] {
    std::vector<std::future<InvokeResponse>> answers;
    // All calls are made before any is answered, so the shown ones queue behind each other in
    // window "main". The refused ones may answer at once.
    for (const auto& c : cases) answers.push_back(app.call(c.command, c.args));
    // Counts only dialogs actually shown, since refused cases show none; its index runs behind the
    // case index.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      // Arguments can hold strings of 16 KiB, so the trace keeps only their first 120 characters.
      SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 120));
      if (const auto* error = std::get_if<std::string>(&c.outcome)) {
        EXPECT_EQ(answer_of(answers[i]), "error: " + *error);
        continue;
      }
      const auto expected = std::get<Shown>(c.outcome);
      const auto dialog = std::get<FileDialog>(app.shown(shown).dialog);
      EXPECT_EQ(dialog.mode, c.command == "save" ? FileDialogMode::save : FileDialogMode::open);
      EXPECT_EQ(dialog.folder, expected.folder);
      EXPECT_EQ(dialog.file_name, expected.file_name);
      // Dismissing each shown dialog lets the next queued one appear.
      app.desktop().answer_files(shown++, std::nullopt);
      EXPECT_EQ(answer_of(answers[i]), nullptr);
    }
  });
}

TEST(Dialog, ADialogWhoseWindowGoesAnswersAsDismissed) {
  DialogApp app;
  app.run([&] {
    auto asked = app.call("ask", {{"message", "Quit?"}});
    auto queued = app.call("open", {});
    app.shown(0);
    // The window goes while the ask dialog is open and the open dialog is still queued.
    ASSERT_TRUE(app.handle().get_webview_window("main")->destroy());
    // The shown ask answers as dismissed (false), and the queued open, never shown, answers null.
    EXPECT_EQ(answer_of(asked), false);
    EXPECT_EQ(answer_of(queued), nullptr);
  });
}

}  // namespace
}  // namespace veyra::dialog
