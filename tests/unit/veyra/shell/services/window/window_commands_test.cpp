// The window and web-view commands as the client's pages call them: a script of calls from the main
// window's page, each with the answer or the error it must get, run in order against one application
// on the in-process backend. Later steps see what earlier ones changed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/acl/grants.hpp"
#include "tests/unit/support/app_harness.hpp"

namespace kestrova {
namespace {

using testing::error_of;
using veyra::Json;

struct Step {
  std::string command;  // after "plugin:"
  Json args;
  Json answer;        // expected when `error` is empty
  std::string error;  // a part of the expected error
};

const Json kMonitor = {
    {"name", "inproc-0"},
    {"scaleFactor", 1.0},
    {"position", {{"x", 0}, {"y", 0}}},
    {"size", {{"width", 1920}, {"height", 1080}}},
    {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}}};

Json main_label(Json more = Json::object()) {
  more["label"] = "main";
  return more;
}
Json value(Json v) {
  return main_label({{"value", std::move(v)}});
}

const std::vector<Step> kSteps = {
    // The state snapshot of the hidden main window, 630 x 420 with its size fixed by its limits.
    {"window|title", main_label(), "Kestrova", ""},
    {"window|scale_factor", main_label(), 1.0, ""},
    {"window|inner_size", main_label(), {{"width", 630}, {"height", 420}}, ""},
    {"window|outer_size", main_label(), {{"width", 630}, {"height", 420}}, ""},
    {"window|inner_position", main_label(), {{"x", 0}, {"y", 0}}, ""},
    {"window|outer_position", main_label(), {{"x", 0}, {"y", 0}}, ""},
    {"window|is_visible", main_label(), false, ""},
    {"window|is_focused", main_label(), false, ""},
    {"window|is_fullscreen", main_label(), false, ""},
    {"window|is_minimized", main_label(), false, ""},
    {"window|is_maximized", main_label(), false, ""},
    {"window|is_decorated", main_label(), true, ""},
    {"window|is_resizable", main_label(), true, ""},
    {"window|is_maximizable", main_label(), true, ""},
    {"window|is_minimizable", main_label(), true, ""},
    {"window|is_closable", main_label(), true, ""},
    {"window|is_enabled", main_label(), true, ""},
    {"window|is_always_on_top", main_label(), false, ""},
    {"window|theme", main_label(), "light", ""},
    {"window|get_all_windows", {}, {"main", "splash"}, ""},
    {"window|available_monitors", {}, Json::array({kMonitor}), ""},
    {"window|primary_monitor", {}, kMonitor, ""},
    {"window|current_monitor", {}, kMonitor, ""},
    {"window|monitor_from_point", {{"x", 10}, {"y", 10}}, kMonitor, ""},
    {"window|monitor_from_point", {{"x", 5000}, {"y", 10}}, nullptr, ""},
    {"window|cursor_position", {}, {{"x", 0}, {"y", 0}}, ""},
    {"webview|get_all_webviews",
     {},
     {{{"windowLabel", "main"}, {"label", "main"}}, {{"windowLabel", "splash"}, {"label", "splash"}}},
     ""},
    {"webview|webview_position", main_label(), {{"x", 0}, {"y", 0}}, ""},
    {"webview|webview_size", main_label(), {{"width", 630}, {"height", 420}}, ""},

    // Focus leaves a hidden window hidden; shown, it takes the focus.
    {"window|set_focus", main_label(), nullptr, ""},
    {"window|is_visible", main_label(), false, ""},
    {"window|show", main_label(), nullptr, ""},
    {"window|set_focus", main_label(), nullptr, ""},
    {"window|is_focused", main_label(), true, ""},
    {"window|hide", main_label(), nullptr, ""},
    {"window|is_visible", main_label(), false, ""},
    {"window|show", main_label(), nullptr, ""},
    // A minimised window stays minimised when asked for the focus.
    {"window|minimize", main_label(), nullptr, ""},
    {"window|set_focus", main_label(), nullptr, ""},
    {"window|is_minimized", main_label(), true, ""},
    {"window|unminimize", main_label(), nullptr, ""},
    {"window|is_minimized", main_label(), false, ""},
    {"window|maximize", main_label(), nullptr, ""},
    {"window|is_maximized", main_label(), true, ""},
    {"window|unmaximize", main_label(), nullptr, ""},
    {"window|is_maximized", main_label(), false, ""},
    // The drag region's double click names no window: the calling one.
    {"window|internal_toggle_maximize", {}, nullptr, ""},
    {"window|is_maximized", main_label(), true, ""},
    {"window|internal_toggle_maximize", {}, nullptr, ""},
    {"window|is_maximized", main_label(), false, ""},
    {"window|start_dragging", {}, nullptr, ""},

    // Flags, each read back from the snapshot where it shows.
    {"window|set_resizable", value(false), nullptr, ""},
    {"window|is_resizable", main_label(), false, ""},
    {"window|set_maximizable", value(false), nullptr, ""},
    {"window|is_maximizable", main_label(), false, ""},
    {"window|internal_toggle_maximize", {}, nullptr, ""},  // a window that may not grow stays
    {"window|is_maximized", main_label(), false, ""},
    {"window|set_minimizable", value(false), nullptr, ""},
    {"window|is_minimizable", main_label(), false, ""},
    {"window|set_closable", value(false), nullptr, ""},
    {"window|is_closable", main_label(), false, ""},
    {"window|set_decorations", value(false), nullptr, ""},
    {"window|is_decorated", main_label(), false, ""},
    {"window|set_always_on_top", value(true), nullptr, ""},
    {"window|is_always_on_top", main_label(), true, ""},
    {"window|set_fullscreen", value(true), nullptr, ""},
    {"window|is_fullscreen", main_label(), true, ""},
    {"window|set_fullscreen", value(false), nullptr, ""},
    {"window|set_resizable", value(true), nullptr, ""},
    {"window|set_skip_taskbar", value(true), nullptr, ""},
    {"window|set_content_protected", value(false), nullptr, ""},
    {"window|set_cursor_grab", value(false), nullptr, ""},
    {"window|set_cursor_visible", value(true), nullptr, ""},
    {"window|set_ignore_cursor_events", value(false), nullptr, ""},
    {"window|set_resizable", value("yes"), nullptr,
     "invalid args `value` for command `plugin:window|set_resizable`: invalid type: string \"yes\", expected "
     "a boolean"},

    // Geometry in both units; limits clear with null and hold the size inside them.
    {"window|set_title", value("Renamed"), nullptr, ""},
    {"window|title", main_label(), "Renamed", ""},
    {"window|set_max_size", value(nullptr), nullptr, ""},
    {"window|set_min_size", value(nullptr), nullptr, ""},
    {"window|set_size", value({{"Physical", {{"width", 700}, {"height", 500}}}}), nullptr, ""},
    {"window|inner_size", main_label(), {{"width", 700}, {"height", 500}}, ""},
    {"window|set_min_size", value({{"Logical", {{"width", 800}, {"height", 600}}}}), nullptr, ""},
    {"window|inner_size", main_label(), {{"width", 800}, {"height", 600}}, ""},
    {"window|set_max_size", value({{"Logical", {{"width", 900}, {"height", 700}}}}), nullptr, ""},
    {"window|set_size", value({{"Logical", {{"width", 1200}, {"height", 900}}}}), nullptr, ""},
    {"window|inner_size", main_label(), {{"width", 900}, {"height", 700}}, ""},
    {"window|set_position", value({{"Logical", {{"x", 10}, {"y", 20}}}}), nullptr, ""},
    {"window|outer_position", main_label(), {{"x", 10}, {"y", 20}}, ""},
    {"window|center", main_label(), nullptr, ""},
    {"window|outer_position", main_label(), {{"x", 510}, {"y", 170}}, ""},
    {"window|set_cursor_position", value({{"Physical", {{"x", 5}, {"y", 6}}}}), nullptr, ""},
    {"window|cursor_position", {}, {{"x", 515}, {"y", 176}}, ""},
    {"window|set_size", value({{"Logical", {{"width", 1}}}}), nullptr,
     "invalid args `value` for command `plugin:window|set_size`: missing member `height`"},
    {"window|set_size", value({{"Inches", {{"width", 1}, {"height", 1}}}}), nullptr,
     "expected exactly one of `Logical` and `Physical`"},
    {"window|set_size", value({{"Logical", {{"width", -1}, {"height", 1}}}}), nullptr,
     "a size cannot be negative"},
    {"window|set_position", value({{"Logical", {{"x", "left"}, {"y", 1}}}}), nullptr, "`x` is not a number"},
    {"window|set_size", main_label(), nullptr, "command plugin:window|set_size missing required key value"},

    // The rest of the commands that take a value.
    {"window|set_cursor_icon", value("nsResize"), nullptr, ""},
    {"window|request_user_attention", value({{"type", "Critical"}}), nullptr, ""},
    {"window|request_user_attention", value(nullptr), nullptr, ""},
    {"window|request_user_attention", value({{"type", "Loud"}}), nullptr,
     "expected {type: \"Critical\"} or {type: \"Informational\"}"},
    {"window|set_icon", value({{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}), nullptr, ""},
    {"window|set_icon", value({{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}), nullptr,
     "do not fill 1 x 1"},
    {"window|set_icon", value("icon.png"), nullptr, "expected an image as {rgba, width, height}"},
    {"webview|print", {}, nullptr, ""},
    {"webview|internal_toggle_devtools", {}, nullptr, ""},

    // Every command that names a window refuses a label that names none, and needs one.
    {"window|title", {{"label", "nowhere"}}, nullptr, "window `nowhere` not found"},
    {"window|maximize", {{"label", "nowhere"}}, nullptr, "window `nowhere` not found"},
    {"window|set_resizable", {{"label", "nowhere"}, {"value", true}}, nullptr, "window `nowhere` not found"},
    {"webview|webview_size", {{"label", "nowhere"}}, nullptr, "window `nowhere` not found"},
    {"window|title",
     {},
     nullptr,
     "invalid args `label` for command `plugin:window|title`: command plugin:window|title missing required "
     "key label"},
    {"window|is_visible",
     {{"label", 5}},
     nullptr,
     "invalid args `label` for command `plugin:window|is_visible`: invalid type: integer `5`, expected a "
     "string"},

    // Creation and closing; the page API reads creation from the answer.
    {"window|create", {{"options", {{"label", "child-window-1"}}}}, nullptr, ""},
    {"webview|create_webview_window",
     {{"options", {{"label", "child-window-2"}, {"title", "Two"}}}},
     nullptr,
     ""},
    {"window|get_all_windows", {}, {"main", "splash", "child-window-1", "child-window-2"}, ""},
    {"window|title", {{"label", "child-window-1"}}, "Veyra App", ""},
    {"window|title", {{"label", "child-window-2"}}, "Two", ""},
    {"window|close", {{"label", "child-window-1"}}, nullptr, ""},
    {"window|destroy", {{"label", "child-window-2"}}, nullptr, ""},
    {"window|get_all_windows", {}, {"main", "splash"}, ""},
};

TEST(WindowCommands, EachCallGetsItsAnswerOrItsError) {
  std::vector<veyra::InvokeResponse> answers;
  testing::AppHarness app([](veyra::Builder&) {});
  app.run([&] {
    for (const auto& step : kSteps) answers.push_back(app.call("main", "plugin:" + step.command, step.args));
  });
  ASSERT_EQ(answers.size(), kSteps.size());
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    const std::string error = error_of(answers[i]);
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.command + " " + step.args.dump());
    if (step.error.empty()) {
      ASSERT_EQ(error, "");
      EXPECT_EQ(std::get<Json>(answers[i].value), step.answer);
    } else {
      EXPECT_NE(error.find(step.error), std::string::npos) << error;
    }
  }
  const auto log = app.backend->log();
  for (const char* done :
       {"print main", "toggle-devtools main", "start-dragging main", "attention-critical main"})
    EXPECT_NE(std::ranges::find(log, done), log.end()) << done;
  EXPECT_EQ(app.backend->window("main")->cursor_icon, "ns-resize");
}

// Every one of the 65 granted window and web-view commands is called by the script above.
TEST(WindowCommands, TheScriptCallsEveryGrantedCommand) {
  std::set<std::string> granted;
  for (const auto& [key, grants] : allowed_grants())
    if (key.starts_with("plugin:window|") || key.starts_with("plugin:webview|")) granted.insert(key);
  std::set<std::string> called;
  for (const auto& step : kSteps) called.insert("plugin:" + step.command);
  EXPECT_EQ(granted.size(), 65u);
  for (const auto& key : granted) EXPECT_TRUE(called.contains(key)) << key;
}

}  // namespace
}  // namespace kestrova
