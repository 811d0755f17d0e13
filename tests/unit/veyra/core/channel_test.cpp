// Channels from native code to a page handler, through a test service on the in-process backend.
#include "veyra/core/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/unit/support/ipc_harness.hpp"
#include "veyra/core/command_table.hpp"

namespace veyra {
namespace {

using testing::error_of;
using testing::IpcHarness;

// "plugin:probe|stream" {onEvent, senders, each}: `senders` threads send `each` items {sender, seq}
// each, all at once, then the channel is closed. "plugin:probe|hold" {onEvent} keeps the channel.
class ProbeService final : public Service {
 public:
  // Filled by hold with a copy of the channel, so the test can send on it later and drop it to
  // close the stream.
  std::optional<Channel> held;

  std::string_view name() const override { return "probe"; }
  std::span<const Command> commands() const override {
    static constexpr Command kCommands[] = {
        {"stream", handler<&ProbeService::stream, "senders", "each">},
        {"hold", handler<&ProbeService::hold>},
    };
    return kCommands;
  }

  Result<void> stream(CommandContext& context, int senders, int each) {
    auto channel = context.channel("onEvent");
    if (!channel) return std::unexpected(channel.error());
    std::vector<std::jthread> threads;
    for (int sender = 0; sender < senders; ++sender)
      threads.emplace_back([&, sender] {
        for (int seq = 0; seq < each; ++seq) EXPECT_TRUE(channel->send({{"sender", sender}, {"seq", seq}}));
      });
    // Clearing the vector joins every jthread, so all sends finish before close; a send after
    // close fails with the channel's id.
    threads.clear();
    channel->close();
    EXPECT_EQ(channel->send("late").error().message,
              "channel " + std::to_string(channel->id()) + " is closed");
    return {};
  }
  Result<void> hold(CommandContext& context) {
    auto channel = context.channel("onEvent");
    if (!channel) return std::unexpected(channel.error());
    // The channel is copied out of the Result, so it outlives the command.
    held = *channel;
    return {};
  }
};

const std::vector<std::string> kProbeCommands = {"plugin:probe|stream", "plugin:probe|hold"};

TEST(Channel, ItemsFromManyThreadsCarryTheirOrderAndEndWithTheIndexAfterTheLast) {
  IpcHarness harness(std::make_unique<ProbeService>(), kProbeCommands);
  harness.run([&] {
    // The argument "__CHANNEL__:77" selects callback id 77, so every callback in main must carry
    // 77.
    ASSERT_TRUE(harness
                    .call("main", "plugin:probe|stream",
                          {{"onEvent", "__CHANNEL__:77"}, {"senders", 4}, {"each", 50}})
                    .ok());
    std::vector<Json> messages;
    std::vector<Json> ends;
    for (const auto& callback : harness.callbacks("main")) {
      ASSERT_EQ(callback.id, 77u);
      (callback.value.contains("end") ? ends : messages).push_back(callback.value);
    }
    // Items queued for the page arrive in index order, and each sender's items in the order it sent them.
    ASSERT_EQ(messages.size(), 200u);
    // next_seq[s] is the seq expected next from sender s; each item must equal it, and it then
    // advances.
    std::vector<int> next_seq(4, 0);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i]["index"], i);
      const Json& item = messages[i]["message"];
      EXPECT_EQ(item["seq"], next_seq[item["sender"].get<std::size_t>()]++);
    }
    // After 4 senders times 50 items, the end marker carries index 200, one past the last item's
    // index of 199.
    EXPECT_EQ(ends, (std::vector<Json>{{{"end", true}, {"index", 200}}}));
  });
}

TEST(Channel, ABadChannelArgumentIsRefused) {
  IpcHarness harness(std::make_unique<ProbeService>(), kProbeCommands);
  harness.run([&] {
    // Refused: no id, id 0, trailing characters, a number instead of a string, and an id one past
    // the largest 32-bit value. The error quotes the value as JSON.
    for (const Json& bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:0"), Json("__CHANNEL__:12x"), Json(12),
                            Json("__CHANNEL__:4294967296")})
      EXPECT_EQ(error_of(harness.call("main", "plugin:probe|hold", {{"onEvent", bad}})),
                "invalid args `onEvent` for command `plugin:probe|hold`: expected a channel "
                "\"__CHANNEL__:<id>\", got " +
                    bad.dump());
  });
}

TEST(Channel, StopsWhenItsPageHasGoneAndEndsWhenDropped) {
  auto owned = std::make_unique<ProbeService>();
  ProbeService& probe = *owned;
  IpcHarness harness(std::move(owned), kProbeCommands);
  harness.run([&] {
    ASSERT_TRUE(harness.call("main", "plugin:probe|hold", {{"onEvent", "__CHANNEL__:5"}}).ok());
    ASSERT_TRUE(probe.held->send("first"));
    // Navigation runs on the main thread; the next empty task waits until the new document has
    // been reported.
    harness.backend->call_on_main([&] {
      ASSERT_TRUE(
          harness.handle().get_webview_window("main")->navigate(*Url::parse("https://front.test/next")));
    });
    harness.backend->call_on_main([] {});  // the new document is reported
    EXPECT_EQ(probe.held->send("second").error().message, "the page of channel 5 has gone");
    // Only "first" reached the page; "second" was refused because the page that opened channel 5
    // is gone.
    EXPECT_EQ(harness.callbacks("main").size(), 1u);

    // The last copy going closes the stream, so the page gives its callback up.
    ASSERT_TRUE(harness.call("other", "plugin:probe|hold", {{"onEvent", "__CHANNEL__:6"}}).ok());
    ASSERT_TRUE(probe.held->send("only"));
    // Dropping held on the main thread releases the last copy of channel 6, which sends the end
    // marker with index 1 after the single item "only".
    harness.backend->call_on_main([&] { probe.held.reset(); });
    const auto other = harness.callbacks("other");
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[1].value, (Json{{"end", true}, {"index", 1}}));
  });
}

}  // namespace
}  // namespace veyra
