// The dialog service on the in-process desktop: what each call shows, what each answer gives the
// page, and that one window shows one dialog at a time.
#include <gtest/gtest.h>

#include "tests/unit/support/app_harness.hpp"
#include "veyra/services/plugins.hpp"

namespace veyra::dialog {
namespace {

using namespace std::chrono_literals;
using kestrova::testing::error_of;

struct DialogApp : kestrova::testing::AppHarness {
  DialogApp() : AppHarness([](Builder& builder) { builder.plugin(services::dialog()); }) {}
  InprocDesktop& desktop() { return backend->desktop(); }
  std::future<InvokeResponse> call(const std::string& command, Json args) {
    return backend->simulate_call("main", "plugin:dialog|" + command, InvokeBody(std::move(args)));
  }
  // The dialog shown `index`-th, once it is.
  InprocDesktop::DialogRecord shown(std::size_t index) {
    EXPECT_TRUE(backend->wait_until([&] { return desktop().dialogs().size() > index; }, 5s));
    return desktop().dialogs().at(index);
  }
  MessageDialog message_shown(std::size_t index) { return std::get<MessageDialog>(shown(index).dialog); }
};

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
    EXPECT_EQ(ask.title, "kestrova") << "the product name stands in for a missing title";
    EXPECT_EQ(ask.kind, MessageKind::warning);
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Delete", "No"}));
    app.desktop().answer_message(0, 0);
    EXPECT_EQ(answer_of(asked), true);

    auto confirmed = app.call("confirm", {{"message", "Go on?"}, {"title", "Upload"}, {"kind", "error"}});
    const MessageDialog confirm = app.message_shown(1);
    EXPECT_EQ(confirm.title, "Upload");
    EXPECT_EQ(confirm.kind, MessageKind::error);
    EXPECT_EQ(confirm.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    app.desktop().answer_message(1, std::nullopt);
    EXPECT_EQ(answer_of(confirmed), false);

    auto bad = app.call("ask", {{"message", "x"}, {"kind", "question"}});
    EXPECT_EQ(answer_of(bad),
              "error: invalid args `kind` for command `plugin:dialog|ask`: unknown kind \"question\", "
              "expected \"info\", "
              "\"warning\" or \"error\"");
    auto bad_buttons =
        app.call("message", {{"message", "x"}, {"buttons", {{"OkCancelCustom", {"only one"}}}}});
    EXPECT_EQ(answer_of(bad_buttons),
              "error: invalid args `buttons` for command `plugin:dialog|message`: `OkCancelCustom` takes 2 "
              "labels, got 1");
  });
}

TEST(Dialog, AWindowShowsOneDialogAtATime) {
  DialogApp app;
  app.run([&] {
    auto first = app.call("ask", {{"message", "first"}});
    auto second = app.call("confirm", {{"message", "second"}});
    app.shown(0);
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
    EXPECT_EQ(open.default_path, "/tmp");
    EXPECT_TRUE(open.multiple);
    EXPECT_FALSE(open.directory);
    EXPECT_EQ(open.filters, (std::vector<FileFilter>{{"Images", {"png", "JPG"}}}));
    app.desktop().answer_files(0, std::vector<std::string>{"/tmp/a.png", "/tmp/b.jpg"});
    EXPECT_EQ(answer_of(opened), Json({"/tmp/a.png", "/tmp/b.jpg"}));

    auto folder = app.call("open", {{"options", {{"directory", true}}}});
    EXPECT_TRUE(std::get<FileDialog>(app.shown(1).dialog).directory);
    app.desktop().answer_files(1, std::vector<std::string>{"/tmp"});
    EXPECT_EQ(answer_of(folder), "/tmp");

    auto saved = app.call("save", {{"options", {{"defaultPath", "/tmp/report.txt"}}}});
    EXPECT_EQ(std::get<FileDialog>(app.shown(2).dialog).mode, FileDialogMode::save);
    app.desktop().answer_files(2, std::nullopt);
    EXPECT_EQ(answer_of(saved), nullptr);

    auto bad = app.call("open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"a/b"}}}}}}}});
    EXPECT_EQ(answer_of(bad).get<std::string>().rfind(
                  "error: invalid args `options` for command `plugin:dialog|open`: in `filters`", 0),
              0u);
  });
}

TEST(Dialog, ADialogWhoseWindowGoesAnswersAsDismissed) {
  DialogApp app;
  app.run([&] {
    auto asked = app.call("ask", {{"message", "Quit?"}});
    auto queued = app.call("open", {});
    app.shown(0);
    ASSERT_TRUE(app.handle().get_webview_window("main")->destroy());
    EXPECT_EQ(answer_of(asked), false);
    EXPECT_EQ(answer_of(queued), nullptr);
  });
}

}  // namespace
}  // namespace veyra::dialog
