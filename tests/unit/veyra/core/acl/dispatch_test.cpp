// Page commands through the in-process backend: which road each takes and what the page gets back.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/unit/support/app_harness.hpp"
#include "veyra/core/command_table.hpp"

namespace kestrova {
namespace {

using testing::error_of;

// Stands in for the dialog service: answers how many entries admitted the call.
class CountingDialog final : public veyra::Service {
 public:
  std::string_view name() const override { return "dialog"; }
  std::span<const veyra::Command> commands() const override {
    static constexpr veyra::Command kCommands[] = {{"ask", veyra::handler<&CountingDialog::ask>}};
    return kCommands;
  }
  veyra::Result<std::size_t> ask(veyra::CommandContext& context) {
    return context.admission().grants().size();
  }
};

// Stands in for the client's report: counts the calls that reached it.
std::atomic<int> handled{0};
veyra::Result<void> count_report(veyra::CommandContext&) {
  ++handled;
  return {};
}

TEST(Dispatch, PluginCommandsAreJudgedByOriginAndWindowBareOnesAreNot) {
  static constexpr veyra::Command kAppCommands[] = {{"set_complete", veyra::handler<&count_report>}};
  handled = 0;
  testing::AppHarness harness([&](veyra::Builder& builder) {
    builder.plugin(std::make_unique<CountingDialog>());
    builder.invoke_handler(kAppCommands);
  });
  const std::string host = veyra::Url::parse(frontend_address_text())->host();
  const std::string splash_page = "data:text/html;charset=utf-8,%3Chtml%3E%3C%2Fhtml%3E";

  harness.run([&] {
    // The main window shows the hosted application, so its page is local.
    const auto granted = harness.call("main", "plugin:dialog|ask");
    EXPECT_EQ(std::get<veyra::Json>(granted.value), 3);
    EXPECT_EQ(error_of(harness.call("main", "plugin:process|exit")),
              "Command plugin:process|exit not allowed by ACL");

    const std::string other_port = "https://" + host + ":8443/index.html";
    EXPECT_EQ(error_of(harness.call("main", "plugin:dialog|ask", veyra::Json::object(), other_port)),
              "Command plugin:dialog|ask not allowed by ACL");
    EXPECT_EQ(error_of(harness.call("splash", "plugin:dialog|ask", veyra::Json::object(), splash_page)),
              "Command plugin:dialog|ask not allowed by ACL");

    // Granted, but the client has no such service.
    EXPECT_EQ(error_of(harness.call("main", "plugin:shell|open", {{"path", "x"}})), "plugin shell not found");
    EXPECT_EQ(error_of(harness.call("main", "plugin:tray|new")), "plugin tray not found");

    // Neither the client's own commands nor the channel command are judged by the tables.
    EXPECT_TRUE(harness.call("splash", "set_complete", {{"task", "frontend"}}, splash_page).ok());
    EXPECT_EQ(error_of(harness.call("splash", "plugin:__VEYRA_CHANNEL__|fetch", veyra::Json::object(),
                                    splash_page)),
              "Command plugin:__VEYRA_CHANNEL__|fetch not found");
  });
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace kestrova
