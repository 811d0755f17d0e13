// The update service's page commands on the in-process backend: the record and resources a page gets,
// the channel messages of a download, and the refusals of arguments it cannot use. The feed is a
// loopback HTTPS server.
#include "veyra/services/updater/updater_service.hpp"

#include <gtest/gtest.h>

#include "tests/unit/support/https_server.hpp"
#include "tests/unit/support/ipc_harness.hpp"
#include "tests/unit/support/updater_tools.hpp"
#include "veyra/core/relaunch.hpp"
#include "veyra/services/updater/platform.hpp"

namespace veyra::updater {
namespace {

using veyra::testing::error_of;
using veyra::testing::HttpReply;
using veyra::testing::HttpsServer;
using veyra::testing::InprocApp;
using veyra::testing::ReceivedRequest;

// The four updater commands, handed to two_local_windows when the app context is built.
const std::vector<std::string> kCommands = {"plugin:updater|check", "plugin:updater|download",
                                            "plugin:updater|install", "plugin:updater|download_and_install"};

class UpdaterCommands : public ::testing::Test {
 protected:
  UpdaterCommands()
      : server_([this](const ReceivedRequest& request, std::size_t) {
          HttpReply reply;
          if (request.target == "/archive.tar.gz") {
            reply.body = archive_;
          } else {
            // Any path other than the archive gets a feed offering 0.3.2 for this platform, with
            // the archive URL on this same server and a signature that is not a minisign file.
            reply.body = Json{{"version", "0.3.2"},
                              {"notes", "Fixes"},
                              {"platforms",
                               {{platform_feed_key(),
                                 {{"url", "https://" + server_.address() + "/archive.tar.gz"},
                                  {"signature", "c2ln"}}}}}}
                             .dump();
          }
          return reply;
        }) {
    AppContext context = veyra::testing::two_local_windows(kCommands);
    // 0.3.1 is installed, so the served 0.3.2 is an update.
    context.package_info.version = *SemVer::parse("0.3.1");
    context.config.identifier = "com.tarnwick";
    // The endpoint points at this test's loopback feed.
    context.config.plugins["updater"] = {{"endpoints", {"https://" + server_.address() + "/feed.json"}},
                                         {"pubkey",
                                          "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTc1M0M3OTRERD"
                                          "ExMUEyNApSV1FrR2hIZGxNZFRsMTU1Wi9XY1Bu"
                                          "bzBybGMzcnVnVnEvdzZZR0VIdHp6MWZFU1lLNlZuSXNVMAo="}};
    app_.emplace(std::move(context), [](Builder& builder) {
      builder.enable_default_menu(false);
      // trusted_ca_file lets the service reach the loopback server; no step runs after an install.
      builder.plugin(std::make_unique<UpdaterService>(UpdaterOptions{
          .trusted_ca_file = veyra::testing::TestCertificates::get().ca_file, .after_install_step = {}}));
    });
  }

  InvokeResponse call(const std::string& command, Json args, const std::string& window = "main") {
    // Command names are prefixed here; the window defaults to "main".
    return app_->call(window, "plugin:updater|" + command, std::move(args));
  }

  // An empty task goes through call_on_main before the main window's recorded channel callbacks
  // are copied out.
  std::vector<InprocBackend::PageCallback> callbacks() {
    app_->backend->call_on_main([] {});
    return app_->backend->window("main")->callbacks;
  }

  // 400000 bytes of 'a'; that size is the contentLength that Started must report.
  std::string archive_ = std::string(400000, 'a');
  HttpsServer server_;
  std::optional<InprocApp> app_;
};

TEST_F(UpdaterCommands, CheckDownloadAndAnInstallThatDoesNotVerify) {
  app_->run_then_exit([&] {
    const auto checked =
        call("check", {{"headers", Json::array({{"X-Channel", "beta"}})}, {"timeout", 20000}});
    ASSERT_TRUE(checked.ok()) << error_of(checked);
    const Json record = std::get<Json>(checked.value);
    EXPECT_EQ(record["currentVersion"], "0.3.1");
    EXPECT_EQ(record["version"], "0.3.2");
    EXPECT_EQ(record["body"], "Fixes");
    // The feed has no date field, so date is null.
    EXPECT_EQ(record["date"], nullptr);
    EXPECT_EQ(record["rawJson"]["version"], "0.3.2");
    // rid names the update resource that download and install take.
    const Json rid = record["rid"];
    EXPECT_EQ(server_.requests().at(0).headers.at("x-channel"), "beta");

    // onEvent names channel 9; every callback below carries that id.
    const auto downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:9"}});
    ASSERT_TRUE(downloaded.ok()) << error_of(downloaded);
    const Json bytes_rid = std::get<Json>(downloaded.value);
    // The download answers with the rid of the held bytes, an unsigned number.
    ASSERT_TRUE(bytes_rid.is_number_unsigned()) << bytes_rid.dump();

    // The page's channel got Started, the pieces and Finished, in index order, then its end.
    const auto items = callbacks();
    ASSERT_GE(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].id, 9u);
      EXPECT_EQ(items[i].value["index"], i);
    }
    EXPECT_EQ(items.front().value["message"],
              (Json{{"event", "Started"}, {"data", {{"contentLength", archive_.size()}}}}));
    EXPECT_EQ(items[items.size() - 2].value["message"], (Json{{"event", "Finished"}}));
    EXPECT_EQ(items.back().value, (Json{{"end", true}, {"index", items.size() - 1}}));
    std::size_t received = 0;
    // Skips Started at the front and Finished and the end marker at the back; the chunk lengths in
    // between add up to the archive size.
    for (std::size_t i = 1; i + 2 < items.size(); ++i)
      received += items[i].value["message"]["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(received, archive_.size());

    // Verification comes first: the feed's signature is no minisign signature.
    const auto refused = call("install", {{"updateRid", rid}, {"bytesRid", bytes_rid}});
    EXPECT_EQ(error_of(refused),
              "the signature is not a minisign signature file: expected an untrusted comment, "
              "the signature, a trusted comment and its signature");
    // After a failed install the page still holds the bytes, and closes them.
    EXPECT_TRUE(app_->call("main", "plugin:resources|close", {{"rid", bytes_rid}}).ok());
    EXPECT_TRUE(app_->call("main", "plugin:resources|close", {{"rid", rid}}).ok());
  });
}

TEST_F(UpdaterCommands, RefusesWhatItCannotUse) {
  app_->run_then_exit([&] {
    // An empty argument object is enough for check.
    const auto checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok()) << error_of(checked);
    const Json rid = std::get<Json>(checked.value)["rid"];
    // window defaults to main; one case calls from "other".
    struct Case {
      const char* command;
      Json args;
      std::string error;
      std::string window = "main";
    };
    // The "other" window cannot use main's rid and gets a resource error; an install given the
    // update rid as bytesRid is refused by kind.
    const Case cases[] = {
        {"check",
         {{"headers", Json::array({{"X-A", "1\r\nHost: evil.test"}})}},
         "invalid args `headers` for command `plugin:updater|check`: invalid value of the header X-A: it "
         "holds a "
         "line break"},
        {"check",
         {{"headers", {{"bad name", "x"}}}},
         "invalid args `headers` for command `plugin:updater|check`: invalid header name \"bad name\""},
        {"check",
         {{"timeout", "soon"}},
         "invalid args `timeout` for command `plugin:updater|check`: invalid type: string \"soon\", expected "
         "an "
         "integer"},
        {"check",
         {{"proxy", "no proxy"}},
         "invalid args `proxy` for command `plugin:updater|check`: invalid address"},
        {"check",
         {{"allowDowngrades", "yes"}},
         "invalid args `allowDowngrades` for command `plugin:updater|check`: invalid type: string \"yes\", "
         "expected "
         "a boolean"},
        {"download", {{"rid", 999}, {"onEvent", "__CHANNEL__:3"}}, "resource id 999 does not exist"},
        {"download", {{"rid", rid}}, "invalid args `onEvent` for command `plugin:updater|download`"},
        {"download", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}}, "resource id", "other"},
        {"install",
         {{"updateRid", rid}, {"bytesRid", rid}},
         "resource id " + rid.dump() + " is not of the kind this command takes"},
        {"install", {{"updateRid", rid}}, "invalid args `bytesRid` for command `plugin:updater|install`"},
        {"download_and_install",
         {{"rid", 999}, {"onEvent", "__CHANNEL__:3"}},
         "resource id 999 does not exist"},
    };
    for (const auto& c : cases) {
      // Only the prefix is compared, so messages that go on with more detail still match.
      const std::string error = error_of(call(c.command, c.args, c.window));
      EXPECT_TRUE(error.starts_with(c.error)) << c.command << " " << c.args.dump() << ": " << error;
    }
  });
}

}  // namespace
}  // namespace veyra::updater
