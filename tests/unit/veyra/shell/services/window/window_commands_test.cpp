// The window and web-view commands as the client's pages call them: a script of calls from the main
// window's page, each with the answer or the error it must get, run in order against one application
// on the in-process backend. Later steps see what earlier ones changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "context/acl/grants.hpp"
#include "tests/unit/support/app_harness.hpp"

namespace kestrova {
namespace {

using testing::error_of;
using veyra::Json;

// One call of a script: the command, its arguments and either the whole expected answer or a
// fragment of the expected error.
struct Step {
  std::string command;  // after "plugin:"
  // Sent as they stand. An empty {} sends no label, which refuses commands that need one and lets
  // internal_toggle_maximize and start_dragging act on the calling window.
  Json args;
  Json answer;        // expected when `error` is empty
  std::string error;  // a part of the expected error
};

// The one monitor the in-process backend reports, with a work area 40 pixels shorter than the
// screen. center places a window in the work area: a 900 x 700 window goes to ((1920 - 900) / 2,
// (1040 - 700) / 2) = (510, 170). A point at x 5000 lies outside the monitor, so
// monitor_from_point answers null.
const Json kMonitor = {
    {"name", "inproc-0"},
    {"scaleFactor", 1.0},
    {"position", {{"x", 0}, {"y", 0}}},
    {"size", {{"width", 1920}, {"height", 1080}}},
    {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}}};

// Sets label "main" on any argument object, replacing one already there.
Json main_label(Json more = Json::object()) {
  more["label"] = "main";
  return more;
}
// A setter's arguments for main, e.g. value(false) gives {"label": "main", "value": false}.
Json value(Json v) {
  return main_label({{"value", std::move(v)}});
}

// One application runs the steps in order, so each reads what the earlier ones left. Once both
// limits are cleared, set_size 700 x 500 reads back as such, the 800 x 600 minimum then grows it,
// and a later Logical 1200 x 900 is held to the 900 x 700 maximum. A cursor set at (5, 6) inside
// the window centred at (510, 170) reads back as (515, 176). Closing and destroying the two
// created windows returns the list to main and splash.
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
    {"window|set_icon", value("/nonexistent/icon.png"), nullptr,
     "cannot read image `/nonexistent/icon.png`: No such file or directory"},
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
    // Every call comes from main's page and runs inside run; the answers are checked after run
    // returns.
    for (const auto& step : kSteps) answers.push_back(app.call("main", "plugin:" + step.command, step.args));
  });
  // Guards the indexing below against a run that ended early.
  ASSERT_EQ(answers.size(), kSteps.size());
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    const std::string error = error_of(answers[i]);
    // The trace names the step's index and arguments, since many steps share a command.
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.command + " " + step.args.dump());
    if (step.error.empty()) {
      // Stops at the first unexpected error, because later answers depend on this step's effect.
      ASSERT_EQ(error, "");
      // Compared as whole JSON: null for setters, exact objects for geometry.
      EXPECT_EQ(std::get<Json>(answers[i].value), step.answer);
    } else {
      // A fragment is enough, so a step can name only the distinctive part of a message.
      EXPECT_NE(error.find(step.error), std::string::npos) << error;
    }
  }
  // Commands with no state to read back are checked in the backend's log of actions, each entry
  // naming the action and the window.
  const auto log = app.backend->log();
  for (const char* done :
       {"print main", "toggle-devtools main", "start-dragging main", "attention-critical main"})
    EXPECT_NE(std::ranges::find(log, done), log.end()) << done;
  // The icon sent as "nsResize" is stored in kebab case.
  EXPECT_EQ(app.backend->window("main")->cursor_icon, "ns-resize");
}

// A 3 x 2 PNG, each pixel (10, 20, 30, 255).
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d,
    0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0,
    0x12, 0x91, 0xfb, 0x0f, 0xc3, 0x0c, 0xc8, 0x1c, 0x00, 0x57, 0x59, 0x07, 0x63, 0x39, 0x83,
    0xcb, 0x45, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The forms of an image that the page API sends, read as the menu service reads them.
TEST(WindowCommands, SetIconTakesAnImageAPathOrBytes) {
  // A per-process file name, so test processes running at the same time do not share it; it is
  // removed after run.
  const auto file =
      std::filesystem::temp_directory_path() / ("window-icon-" + std::to_string(getpid()) + ".png");
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // set_icon reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kPng.data()), std::ssize(kPng));
  // Raw RGBA for a 2 x 1 image: two pixels of four bytes each.
  std::vector<std::uint8_t> two_by_one = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> from_png;
  // The pixels expected from the PNG: 3 x 2 = 6 pixels, each the four bytes named in the comment
  // above kPng.
  for (int i = 0; i < 6; ++i) from_png.insert(from_png.end(), {10, 20, 30, 255});
  testing::AppHarness app([](veyra::Builder&) {});
  app.run([&] {
    // Sets main's icon and returns what the backend then holds. An error records a failure and
    // returns nullopt, which matches no expected vector.
    const auto icon_after = [&](const Json& icon) -> std::optional<std::vector<std::uint8_t>> {
      const auto answer = app.call("main", "plugin:window|set_icon", value(icon));
      if (!error_of(answer).empty()) {
        ADD_FAILURE() << icon.dump() << ": " << error_of(answer);
        return std::nullopt;
      }
      return app.backend->window("main")->icon;
    };
    // The answer of image|new is passed to set_icon as it stands, so set_icon has to accept what
    // image|new returns.
    const auto made =
        app.call("main", "plugin:image|new", {{"rgba", two_by_one}, {"width", 2}, {"height", 1}});
    ASSERT_EQ(error_of(made), "");
    EXPECT_EQ(icon_after(std::get<Json>(made.value)), two_by_one);
    // A string is read as a file path and an array of numbers as encoded image bytes; both give
    // the PNG's pixels.
    EXPECT_EQ(icon_after(file.string()), from_png);
    EXPECT_EQ(icon_after(kPng), from_png);

    // A number is taken as a resource id, and 9999 must be refused with a message about a
    // resource. Three numbers are not a readable image, and a boolean matches none of the three
    // accepted forms.
    for (const auto& [icon, error] : std::vector<std::pair<Json, std::string>>{
             {9999, "resource"},
             {Json::array({1, 2, 3}), "image"},
             {true,
              "invalid args `value` for command `plugin:window|set_icon`: invalid type: boolean `true`, "
              "expected an image (a resource id, a path or bytes)"}}) {
      const auto answer = app.call("main", "plugin:window|set_icon", value(icon));
      EXPECT_NE(error_of(answer).find(error), std::string::npos) << icon.dump() << ": " << error_of(answer);
    }
    EXPECT_EQ(app.backend->window("main")->icon, from_png);  // a refused icon leaves the one before
  });
  std::filesystem::remove(file);
}

// Sizes and positions that no native window can take are refused before the backend sees them, and
// the window keeps what it had.
TEST(WindowCommands, OutOfRangeSizesAndPositionsAreRefused) {
  // Doubles let the cases go far beyond int range, e.g. 1e300.
  const auto size = [](double width, double height) {
    return value({{"Physical", {{"width", width}, {"height", height}}}});
  };
  const auto position = [](double x, double y) { return value({{"Physical", {{"x", x}, {"y", y}}}}); };
  // Every create uses the same label, so any accepted description would leave child-window-hostile
  // behind; the last step's get_all_windows shows none did.
  const auto create = [](Json options) {
    options["label"] = "child-window-hostile";
    return Json{{"options", std::move(options)}};
  };
  // Messages echo the refused number as formatted, so 1e300 shows as 1e+300 and 1e9 as 1000000000.
  const std::string size_range = "is out of range: a window's width and height are 0 to 32767 pixels";
  const std::string position_range = "is out of range: a window's position is -32768 to 32767 pixels";
  // The limits are cleared first so main's initial 630 x 420 limits cannot clamp the accepted
  // 32767 x 0 size below. The two reads after the refusals show main kept 630 x 420 at (0, 0).
  const std::vector<Step> steps = {
      {"window|set_max_size", value(nullptr), nullptr, ""},
      {"window|set_min_size", value(nullptr), nullptr, ""},
      {"window|set_size", size(32768, 300), nullptr, "the size 32768 x 300 " + size_range},
      {"window|set_size", size(300, 1e300), nullptr, "the size 300 x 1e+300 " + size_range},
      {"window|set_min_size", size(40000, 1), nullptr, "the minimum size 40000 x 1 " + size_range},
      {"window|set_max_size", size(1, 1e12), nullptr, "the maximum size 1 x 1e+12 " + size_range},
      {"window|set_size", value({{"Logical", {{"width", -5}, {"height", 1}}}}), nullptr,
       "a size cannot be negative"},
      {"window|set_position", position(32768, 0), nullptr, "the position 32768, 0 " + position_range},
      {"window|set_position", position(0, -1e18), nullptr, "the position 0, -1e+18 " + position_range},
      {"window|set_cursor_position", position(1e10, 1), nullptr, "the position 1e+10, 1 " + position_range},
      {"window|inner_size", main_label(), {{"width", 630}, {"height", 420}}, ""},
      {"window|outer_position", main_label(), {{"x", 0}, {"y", 0}}, ""},
      // The limits themselves are accepted.
      {"window|set_size", size(32767, 0), nullptr, ""},
      {"window|set_position", position(-32768, 32767), nullptr, ""},
      {"window|outer_position", main_label(), {{"x", -32768}, {"y", 32767}}, ""},
      // A description that a page sends, before any window is made of it.
      {"window|create", create({{"width", -1}}), nullptr, "`width` -1 is out of range"},
      {"window|create", create({{"height", 1e9}}), nullptr, "`height` 1000000000 is out of range"},
      {"window|create", create({{"minWidth", 32768}}), nullptr, "`minWidth` 32768 is out of range"},
      {"window|create", create({{"maxHeight", -3}}), nullptr, "`maxHeight` -3 is out of range"},
      {"window|create", create({{"x", 1e6}, {"y", 0}}), nullptr, "`x` 1000000 " + position_range},
      {"webview|create_webview_window", create({{"y", -40000}}), nullptr, "`y` -40000 " + position_range},
      {"window|create", create({{"preventOverflow", {{"width", 1e7}, {"height", 0}}}}), nullptr,
       "the overflow margin 10000000 x 0 " + size_range},
      {"window|get_all_windows", {}, {"main", "splash"}, ""},
  };
  testing::AppHarness app([](veyra::Builder&) {});
  app.run([&] {
    // Unlike the first test, each answer is checked as it arrives, inside run; a failed ASSERT
    // ends the script there.
    for (const auto& step : steps) {
      const auto answer = app.call("main", "plugin:" + step.command, step.args);
      SCOPED_TRACE(step.command + " " + step.args.dump());
      const std::string error = error_of(answer);
      if (step.error.empty()) {
        ASSERT_EQ(error, "");
        EXPECT_EQ(std::get<Json>(answer.value), step.answer);
      } else {
        EXPECT_NE(error.find(step.error), std::string::npos) << error;
      }
    }
  });
}

// Every one of the 65 granted window and web-view commands is called by the script above.
TEST(WindowCommands, TheScriptCallsEveryGrantedCommand) {
  // Collects each granted key under the window and web-view prefixes.
  std::set<std::string> granted;
  for (const auto& [key, grants] : allowed_grants())
    if (key.starts_with("plugin:window|") || key.starts_with("plugin:webview|")) granted.insert(key);
  std::set<std::string> called;
  for (const auto& step : kSteps) called.insert("plugin:" + step.command);
  // The count catches commands added to or removed from the grants; the loop then requires each
  // granted key to appear in kSteps.
  EXPECT_EQ(granted.size(), 65u);
  for (const auto& key : granted) EXPECT_TRUE(called.contains(key)) << key;
}

}  // namespace
}  // namespace kestrova
