// Windows that pages create: read from their description, refused where the description or the label
// is, and afterwards like "main" to the grant tables, the page bridge and window events.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/unit/support/app_harness.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::error_of;
using veyra::Json;

// Wraps a window description in the options argument that both creation commands take.
Json create(Json options) {
  return {{"options", std::move(options)}};
}

TEST(CreatedWindows, RefusalsReachThePageAsTheyStand) {
  struct Case {
    const char* name;
    Json options;
    std::string error;
  };
  // Each error is a fragment of the message. The "two spellings" case treats userAgent and
  // user-agent as one setting, and the message names the first spelling given.
  const Case cases[] = {
      {"label in use", {{"label", "main"}}, "a window with the label `main` already exists"},
      {"unknown setting",
       {{"label", "child-window-1"}, {"colour", "red"}},
       "unknown window setting `colour`"},
      {"two spellings",
       {{"label", "child-window-1"}, {"userAgent", "a"}, {"user-agent", "b"}},
       "window setting `userAgent` given twice"},
      {"wrong type",
       {{"label", "child-window-1"}, {"width", "wide"}},
       "invalid type for window setting `width`"},
      {"no parent",
       {{"label", "child-window-1"}, {"parent", "nowhere"}},
       "the parent window `nowhere` does not exist"},
      {"not an object", Json::array(), "a window description must be an object"},
  };
  // No builder settings: the application as the harness makes it.
  testing::AppHarness app([](veyra::Builder&) {});
  std::vector<std::string> errors;
  app.run([&] {
    // Errors are collected inside run and checked after it returns.
    for (const auto& c : cases)
      errors.push_back(error_of(app.call("main", "plugin:window|create", create(c.options))));
  });
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NE(errors[i].find(cases[i].error), std::string::npos) << cases[i].name << ": " << errors[i];
  // None of the refused descriptions, most of them labelled child-window-1, left a window behind.
  EXPECT_FALSE(app.backend->window("child-window-1"));
}

TEST(CreatedWindows, AreMadeFromTheirDescriptionWithTheBridgeAndTheGrantsOfTheirLabel) {
  testing::AppHarness app([](veyra::Builder&) {});
  std::string child_title;
  std::string other_error;
  std::string other_create_error;
  app.run([&] {
    // main is the parent, and the child asks for width 300 and to start hidden.
    ASSERT_EQ(error_of(app.call("main", "plugin:window|create",
                                create({{"label", "child-window-1"},
                                        {"url", "settings.html"},
                                        {"width", 300},
                                        {"visible", false},
                                        {"parent", "main"}}))),
              "");
    // A label outside the grant tables' windows may be created, but its pages may call nothing.
    other_create_error =
        error_of(app.call("main", "plugin:webview|create_webview_window", create({{"label", "other"}})));
    // The child's own page asks for its title, which works only if child-window-1 has grants; with
    // no title set it defaults to "Veyra App".
    auto title = app.call("child-window-1", "plugin:window|title", {{"label", "child-window-1"}});
    child_title = std::get<Json>(title.value).get<std::string>();
    // The same call from other's page must be refused.
    other_error = error_of(app.call("other", "plugin:window|title", {{"label", "other"}}));
  });
  EXPECT_EQ(other_create_error, "");
  EXPECT_EQ(child_title, "Veyra App");
  EXPECT_NE(other_error.find("not allowed"), std::string::npos) << other_error;

  const auto child = app.backend->window("child-window-1");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->width, 300);
  EXPECT_FALSE(child->visible);
  // App-relative addresses resolve against the front end, like the main window's.
  const auto main = app.backend->window("main");
  // An app-relative url joins onto main's url, so settings.html is looked up beside main's page.
  EXPECT_EQ(child->url, veyra::Url::parse(main->url)->join("settings.html")->str());
  // The child gets the same init scripts as main, so its pages get the same bridge.
  EXPECT_EQ(child->init_scripts, main->init_scripts);
}

// A window's events reach the pages that listen to that window, not those that listen to their own.
TEST(CreatedWindows, WindowEventsReachOnlyThePagesOfTheirWindow) {
  testing::AppHarness app([](veyra::Builder&) {});
  app.run([&] {
    ASSERT_EQ(error_of(app.call("main", "plugin:window|create", create({{"label", "child-window-1"}}))), "");
    // Both windows listen to their own resize events under the same handler id 7, so only the
    // window a callback lands in tells them apart.
    for (const char* label : {"main", "child-window-1"})
      ASSERT_EQ(error_of(app.call(label, "plugin:event|listen",
                                  {{"event", "veyra://resize"},
                                   {"target", {{"kind", "Window"}, {"label", label}}},
                                   {"handler", 7}})),
                "");
    // Only the child is resized, to 500 x 400; the empty main-thread task after it orders the
    // checks after the event's delivery.
    app.backend->simulate_resize("child-window-1", 500, 400);
    app.backend->call_on_main([] {});
  });
  EXPECT_TRUE(app.backend->window("main")->callbacks.empty());
  const auto child = app.backend->window("child-window-1")->callbacks;
  ASSERT_EQ(child.size(), 1u);
  EXPECT_EQ(child[0].value["event"], "veyra://resize");
  // The payload carries the new size as given.
  EXPECT_EQ(child[0].value["payload"], (Json{{"width", 500}, {"height", 400}}));
}

}  // namespace
}  // namespace kestrova
