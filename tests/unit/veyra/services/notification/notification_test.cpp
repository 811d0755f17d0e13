// The notification service against a session bus of the test's own: with the stand-in server on it,
// with no server, and with no bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/unit/support/app_harness.hpp"
#include "veyra/services/plugins.hpp"

namespace veyra::notification {
namespace {

using kestrova::testing::error_of;

struct NotificationApp : kestrova::testing::AppHarness {
  NotificationApp() : AppHarness([](Builder& builder) { builder.plugin(services::notification()); }) {}
  InvokeResponse call(const std::string& command, Json args = Json::object()) {
    return AppHarness::call("main", "plugin:notification|" + command, std::move(args));
  }
  // Expects success; std::get throws if the call answered with an error.
  Json answer(const std::string& command) { return std::get<Json>(call(command).value); }
};

// A session bus for the test alone, in the environment while it lives.
struct TestBus {
  // With G_TEST_DBUS_NONE nothing extra is on the bus. g_test_dbus_up points
  // DBUS_SESSION_BUS_ADDRESS at it for this process.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  TestBus() { g_test_dbus_up(bus); }
  ~TestBus() {
    // The bus is taken down before the object is released.
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
};

// The stand-in notification server on the test's bus; its lines are the notifications it took.
struct StandInServer {
  GSubprocess* process = nullptr;
  GDataInputStream* lines = nullptr;
  StandInServer() {
    GError* error = nullptr;
    // Runs the server at the build-given path with its standard output piped, so the test can read
    // its lines.
    process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, KESTROVA_NOTIFICATION_SERVER, nullptr);
    if (process == nullptr) throw std::runtime_error(error->message);
    lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
    // Waiting for "ready" keeps the test from calling before the server is on the bus.
    if (next_line() != "ready") throw std::runtime_error("the stand-in server did not start");
  }
  ~StandInServer() {
    // Stops the server and reaps it before releasing the stream and process objects.
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    g_object_unref(lines);
    g_object_unref(process);
  }
  std::string next_line() {
    // Blocks until a full line arrives. A null (end of stream or an error) becomes an empty
    // string, which Json::parse would refuse.
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    std::string text = line == nullptr ? "" : line;
    g_free(line);
    return text;
  }
};

TEST(Notification, TheServerGetsTheApplicationTitleAndBody) {
  // Declared bus, server, app, so the app is destroyed first and the bus last.
  TestBus bus;
  StandInServer server;
  NotificationApp app;
  app.run([&] {
    EXPECT_EQ(app.answer("is_permission_granted"), true);
    EXPECT_EQ(app.answer("request_permission"), "granted");
    EXPECT_EQ(app.answer("check_permissions"), "granted");

    ASSERT_EQ(error_of(app.call(
                  "notify", {{"options", {{"title", "Build done"}, {"body", "All green"}, {"tag", "x"}}}})),
              "");
    // The server writes one JSON line per notification it took.
    const Json shown = Json::parse(server.next_line());
    EXPECT_EQ(shown["app_name"], "kestrova");
    EXPECT_EQ(shown["summary"], "Build done");
    EXPECT_EQ(shown["body"], "All green");
    EXPECT_EQ(shown["hint_desktop-entry"], "kestrova");

    // Without a title the product name stands in; a page's icon replaces the application's.
    ASSERT_EQ(error_of(app.call("show", {{"options", {{"body", "b"}, {"icon", "/tmp/i.png"}}}})), "");
    const Json untitled = Json::parse(server.next_line());
    EXPECT_EQ(untitled["summary"], "kestrova");
    EXPECT_EQ(untitled["app_icon"], "/tmp/i.png");

    // A non-string title is refused before anything is sent.
    EXPECT_EQ(error_of(app.call("notify", {{"options", {{"title", 5}}}})),
              "invalid args `options` for command `plugin:notification|notify`: in `title`: expected "
              "a string");
  });
}

TEST(Notification, ABusWithoutAServerIsAClearErrorAndNoPermission) {
  TestBus bus;
  NotificationApp app;
  app.run([&] {
    EXPECT_EQ(app.answer("is_permission_granted"), false);
    EXPECT_EQ(app.answer("request_permission"), "denied");
    // With a bus but no server, permission reads as not granted, and notify names the missing bus
    // name.
    EXPECT_EQ(error_of(app.call("notify", {{"options", {{"body", "b"}}}})),
              "no notification server is running on the session bus (org.freedesktop.Notifications)");
  });
}

TEST(Notification, NoBusIsAClearErrorAndNoPermission) {
  const auto empty = std::filesystem::temp_directory_path() / "kestrova-no-bus";
  std::filesystem::create_directories(empty);
  // Without the address, the session bus could still be found as a "bus" entry under
  // XDG_RUNTIME_DIR. Pointing that at an empty folder leaves none; these changes stay in the
  // process environment.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  NotificationApp app;
  app.run([&] {
    EXPECT_EQ(app.answer("is_permission_granted"), false);
    EXPECT_EQ(app.answer("check_permissions"), "denied");
    // The error names both places the session bus was looked for.
    EXPECT_EQ(error_of(app.call("notify", {{"options", Json::object()}})),
              "there is no session bus: DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does "
              "not exist");
  });
}

}  // namespace
}  // namespace veyra::notification
