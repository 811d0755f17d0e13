// Events between pages and native code, through the event service on the in-process backend.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/unit/support/ipc_harness.hpp"

namespace veyra {
namespace {

using testing::error_of;
using testing::IpcHarness;
using testing::target;

// The callbacks of `page` that ran `handler`.
std::vector<Json> deliveries(const std::vector<InprocBackend::PageCallback>& page, std::uint32_t handler) {
  // Keeps the order of the page's callback list, so a caller can compare whole sequences.
  std::vector<Json> values;
  for (const auto& callback : page)
    if (callback.id == handler) values.push_back(callback.value);
  return values;
}

TEST(PageEvents, AnEmitReachesTheListenersWhoseTargetMeetsItsOwn) {
  // One row per pairing: the target a page listens under, the target a native emit is sent to, and
  // whether that listener must fire.
  struct Row {
    Json listened_for;
    EventTarget sent_to;
    bool reached;
  };
  // Any listeners and emits to any match everything, and AnyLabel on either side matches on the
  // label alone. A Window listener is reached by window and webview_window emits with its label
  // but not by webview ones. A Webview listener is reached only by webview emits, and a
  // WebviewWindow listener by both kinds.
  const std::vector<Row> rows = {
      {target("Any"), EventTarget::window("main"), true},
      {target("Window", "other"), EventTarget::any(), true},
      {target("AnyLabel", "main"), EventTarget::window("main"), true},
      {target("AnyLabel", "main"), EventTarget::webview("other"), false},
      {target("Window", "main"), EventTarget::any_label("main"), true},
      {target("Window", "main"), EventTarget::any_label("other"), false},
      {target("Window", "main"), EventTarget::window("main"), true},
      {target("Window", "main"), EventTarget::window("other"), false},
      {target("Window", "main"), EventTarget::webview("main"), false},
      {target("Window", "main"), EventTarget::webview_window("main"), true},
      {target("Webview", "main"), EventTarget::webview("main"), true},
      {target("Webview", "main"), EventTarget::window("main"), false},
      {target("WebviewWindow", "main"), EventTarget::window("main"), true},
      {target("WebviewWindow", "main"), EventTarget::webview("main"), true},
  };
  IpcHarness harness;
  harness.run([&] {
    std::vector<std::uint64_t> ids;
    // Each row listens under its own event name and handler id 100 + i, so deliveries can pick out
    // exactly that row's callbacks.
    for (std::size_t i = 0; i < rows.size(); ++i)
      ids.push_back(harness.listen("main", "row-" + std::to_string(i), rows[i].listened_for,
                                   static_cast<std::uint32_t>(100 + i)));
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_TRUE(harness.handle().emit_to(rows[i].sent_to, "row-" + std::to_string(i), Json{{"row", i}}));

    const auto page = harness.callbacks("main");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].listened_for.dump());
      const auto got = deliveries(page, static_cast<std::uint32_t>(100 + i));
      // A row that must not fire may leave no callback with its handler id at all.
      if (!rows[i].reached) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      ASSERT_EQ(got.size(), 1u);
      // A delivery holds the event name, the listener id that listen returned, and the payload.
      EXPECT_EQ(got[0],
                (Json{{"event", "row-" + std::to_string(i)}, {"id", ids[i]}, {"payload", {{"row", i}}}}));
    }
  });
}

TEST(PageEvents, UnlistenStopsDeliveryOnlyForThePageThatListened) {
  IpcHarness harness;
  harness.run([&] {
    const auto in_main = harness.listen("main", "app:tick", target("Any"), 7);
    const auto in_other = harness.listen("other", "app:tick", target("Any"), 8);
    // A listen answers with a non-zero id.
    ASSERT_NE(in_main, 0u);
    // The page learns its listener's handler before the answer, so that stopping it frees the callback.
    const auto scripts = harness.backend->window("main")->scripts;
    EXPECT_NE(std::ranges::find(scripts,
                                "window.__VEYRA_EVENT_PLUGIN_INTERNALS__?.registerListener(\"app:tick\", " +
                                    std::to_string(in_main) + ", 7);"),
              scripts.end());

    // Another page cannot stop it, and stopping what is not there (any more) is no error.
    EXPECT_TRUE(
        harness.call("other", "plugin:event|unlisten", {{"event", "app:tick"}, {"eventId", in_main}}).ok());
    // The unlisten from `other` used main's id and left main's listener in place.
    ASSERT_TRUE(harness.handle().emit("app:tick", 1));
    EXPECT_EQ(deliveries(harness.callbacks("main"), 7).size(), 1u);

    EXPECT_TRUE(
        harness.call("main", "plugin:event|unlisten", {{"event", "app:tick"}, {"eventId", in_main}}).ok());
    // Unlistening the same id a second time succeeds, though nothing is left to remove.
    EXPECT_TRUE(
        harness.call("main", "plugin:event|unlisten", {{"event", "app:tick"}, {"eventId", in_main}}).ok());
    ASSERT_TRUE(harness.handle().emit("app:tick", 2));
    EXPECT_EQ(deliveries(harness.callbacks("main"), 7).size(), 1u);
    // Only main's listener stopped; other's got both ticks.
    EXPECT_EQ(deliveries(harness.callbacks("other"), 8).size(), 2u);
    EXPECT_NE(in_other, in_main);
  });
}

TEST(PageEvents, APageThatNavigatedAwayLosesItsListeners) {
  IpcHarness harness;
  harness.run([&] {
    harness.listen("main", "app:deep-link-received", target("Any"), 5);
    harness.listen("other", "app:deep-link-received", target("Any"), 6);
    // Navigating replaces main's document, which drops the listeners the old one registered.
    harness.backend->call_on_main([&] {
      ASSERT_TRUE(
          harness.handle().get_webview_window("main")->navigate(*Url::parse("https://front.test/next")));
    });
    ASSERT_TRUE(harness.handle().emit("app:deep-link-received", "kvr-web://first"));
    EXPECT_TRUE(deliveries(harness.callbacks("main"), 5).empty());
    EXPECT_EQ(deliveries(harness.callbacks("other"), 6).size(), 1u);

    // The new document listens afresh.
    const auto id = harness.listen("main", "app:deep-link-received", target("Any"), 5);
    ASSERT_TRUE(harness.handle().emit("app:deep-link-received", "kvr-web://second"));
    // Only the fresh listener fires, with the id this listen returned.
    EXPECT_EQ(deliveries(harness.callbacks("main"), 5),
              (std::vector<Json>{
                  {{"event", "app:deep-link-received"}, {"id", id}, {"payload", "kvr-web://second"}}}));
  });
}

TEST(PageEvents, APageEmitReachesNativeListenersAndEveryPage) {
  IpcHarness harness;
  std::mutex mutex;
  std::vector<Json> heard;
  // A native listener registered before the loop starts hears emits from pages.
  harness.handle().listen("app:saved", [&](const Json& payload) {
    // The vector is locked here and where the test reads heard, so the two never touch it at once.
    std::lock_guard lock(mutex);
    heard.push_back(payload);
  });
  harness.run([&] {
    harness.listen("main", "app:saved", target("Window", "main"), 1);
    harness.listen("other", "app:saved", target("Window", "other"), 2);
    // An emit from a page reaches each page's matching listener and the native one, whatever
    // window the page listeners named.
    EXPECT_TRUE(
        harness.call("main", "plugin:event|emit", {{"event", "app:saved"}, {"payload", {1, 2}}}).ok());
    // JSON has no undefined: a page's emit without a payload sends none.
    EXPECT_TRUE(harness
                    .call("main", "plugin:event|emit_to",
                          {{"event", "app:saved"}, {"target", target("AnyLabel", "other")}})
                    .ok());

    // main listened only under Window main, so the emit_to aimed at other's label missed it.
    EXPECT_EQ(deliveries(harness.callbacks("main"), 1).size(), 1u);
    const auto to_other = deliveries(harness.callbacks("other"), 2);
    ASSERT_EQ(to_other.size(), 2u);
    EXPECT_EQ(to_other[0]["payload"], Json({1, 2}));
    // The emit_to carried no payload, so the listener sees null.
    EXPECT_EQ(to_other[1]["payload"], nullptr);
    std::lock_guard lock(mutex);
    // The native listener heard both, including the emit_to aimed at other.
    EXPECT_EQ(heard, (std::vector<Json>{{1, 2}, nullptr}));
  });
}

TEST(PageEvents, WindowEventsReachPagesUnderTheNamesTheWindowHandlesListenFor) {
  IpcHarness harness;
  harness.run([&] {
    harness.listen("main", "veyra://resize", target("WebviewWindow", "main"), 1);
    harness.listen("main", "veyra://blur", target("Window", "main"), 2);
    harness.listen("other", "veyra://theme-changed", target("AnyLabel", "main"), 3);
    harness.listen("other", "veyra://close-requested", target("Window", "main"), 4);
    harness.backend->simulate_resize("main", 640, 480);
    harness.backend->simulate_event("main", window_event::Focused{false});
    harness.backend->simulate_event("main", window_event::ThemeChanged{Theme::Dark});
    harness.backend->simulate_event("other", window_event::CloseRequested{});

    const auto main = harness.callbacks("main");
    const auto other = harness.callbacks("other");
    ASSERT_EQ(deliveries(main, 1).size(), 1u);
    EXPECT_EQ(deliveries(main, 1)[0]["payload"], (Json{{"width", 640}, {"height", 480}}));
    ASSERT_EQ(deliveries(main, 2).size(), 1u);
    EXPECT_EQ(deliveries(main, 2)[0]["payload"], nullptr);
    ASSERT_EQ(deliveries(other, 3).size(), 1u);
    EXPECT_EQ(deliveries(other, 3)[0]["payload"], "dark");
    // The close request was the other window's, not main's.
    EXPECT_TRUE(deliveries(other, 4).empty());
  });
}

// Each bad input is refused with an error naming the argument, the command and the reason.
TEST(PageEvents, RefusesBadNamesTargetsAndHandlersWithTheReason) {
  struct Row {
    std::string command;
    Json body;
    std::string error;
  };
  // Builds the prefix every argument error starts with: the key and the full command name.
  const auto args = [](std::string key, std::string command) {
    return "invalid args `" + key + "` for command `plugin:event|" + command + "`: ";
  };
  const std::string bad_name = ": event names may hold only letters, digits, `-`, `/`, `:` and `_`";
  // Covers names with a space, empty names and non-ASCII names, an unknown target kind, a target
  // given as a bare string, and a Window target without a label. It also covers handler ids given
  // as a string or too large for 32 bits, and a missing eventId.
  const std::vector<Row> rows = {
      {"listen",
       {{"event", "app saved"}, {"target", target("Any")}, {"handler", 1}},
       args("event", "listen") + "invalid event name \"app saved\"" + bad_name},
      {"emit", {{"event", ""}}, args("event", "emit") + "invalid event name \"\"" + bad_name},
      {"emit", {{"event", "app:é"}}, args("event", "emit") + "invalid event name \"app:é\"" + bad_name},
      {"listen",
       {{"event", "app:x"}, {"target", target("App")}, {"handler", 1}},
       args("target", "listen") +
           R"(unknown event target kind "App": expected "Any", "AnyLabel", "Window", "Webview" or "WebviewWindow")"},
      {"emit_to",
       {{"event", "app:x"}, {"target", "main"}},
       args("target", "emit_to") + R"(invalid event target "main": expected {kind, label})"},
      {"emit_to",
       {{"event", "app:x"}, {"target", target("Window")}},
       args("target", "emit_to") + R"(event target "Window" needs a label: got {"kind":"Window"})"},
      {"listen",
       {{"event", "app:x"}, {"target", target("Any")}, {"handler", "7"}},
       args("handler", "listen") + "invalid type: string \"7\", expected a callback id"},
      {"listen",
       {{"event", "app:x"}, {"target", target("Any")}, {"handler", 4294967296}},
       args("handler", "listen") + "invalid type: integer `4294967296`, expected a callback id"},
      {"unlisten",
       {{"event", "app:x"}},
       args("eventId", "unlisten") + "command plugin:event|unlisten missing required key eventId"},
  };
  IpcHarness harness;
  harness.run([&] {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.command + " " + row.body.dump());
      EXPECT_EQ(error_of(harness.call("main", "plugin:event|" + row.command, row.body)), row.error);
    }
    // A native emit checks the name by the same rule and returns the message without the argument
    // prefix.
    EXPECT_EQ(harness.handle().emit("app saved", nullptr).error().message,
              "invalid event name \"app saved\"" + bad_name);
    // Names of every form that the shell and its services use pass.
    for (const auto* name :
         {"app:deep-link-received", "deep-link://new-url", "veyra://close-requested", "A_b-9"})
      EXPECT_TRUE(harness.handle().emit(name, nullptr)) << name;
  });
}

}  // namespace
}  // namespace veyra
