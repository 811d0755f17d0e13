// The resource table and "plugin:resources|close", through a test service on the in-process backend.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/unit/support/ipc_harness.hpp"
#include "veyra/core/command_table.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using testing::error_of;
using testing::IpcHarness;

// Counts its live instances through a shared atomic, so a test can see exactly when the resource
// table releases one.
class Counter final : public Resource {
 public:
  Counter(int initial, std::atomic<int>& alive) : value(initial), alive_(alive) { ++alive_; }
  ~Counter() override { --alive_; }
  const int value;

 private:
  std::atomic<int>& alive_;
};
// A second resource kind with no data, used only to ask for a Counter's id as the wrong kind.
class Other final : public Resource {};

// "plugin:store|make" {value} answers the rid of a new Counter; "read" {rid} its value; "read_other"
// {rid} asks for it as another kind.
class StoreService final : public Service {
 public:
  std::atomic<int> alive{0};

  std::string_view name() const override { return "store"; }
  // Each handler binds a member function to the JSON key its argument is read from. The array is
  // static because the returned span points into it.
  std::span<const Command> commands() const override {
    static constexpr Command kCommands[] = {
        {"make", handler<&StoreService::make, "value">},
        {"read", handler<&StoreService::read, "rid">},
        {"read_other", handler<&StoreService::read_other, "rid">},
    };
    return kCommands;
  }

  Result<ResourceId> make(CommandContext& context, int value) {
    // The resource is registered under the calling page, and that is what limits later lookups and
    // closes to that page.
    return context.app().resources().add(context.page(), std::make_shared<Counter>(value, alive));
  }
  Result<int> read(CommandContext& context, Rid rid) {
    // get<Counter> fails both for an id the page does not hold and for an id that holds another
    // kind. The error becomes the command's answer unchanged.
    auto counter = context.app().resources().get<Counter>(context.page(), rid.value);
    if (!counter) return std::unexpected(counter.error());
    return (*counter)->value;
  }
  Result<void> read_other(CommandContext& context, Rid rid) {
    auto other = context.app().resources().get<Other>(context.page(), rid.value);
    if (!other) return std::unexpected(other.error());
    return {};
  }
};

const std::vector<std::string> kStoreCommands = {"plugin:store|make", "plugin:store|read",
                                                 "plugin:store|read_other"};

ResourceId make(IpcHarness& harness, std::string label, int value) {
  // Takes the rid from a successful answer. If make failed, std::get throws instead of returning.
  return std::get<Json>(harness.call(std::move(label), "plugin:store|make", {{"value", value}}).value)
      .get<ResourceId>();
}

TEST(Resources, APageReachesAndClosesOnlyItsOwnResources) {
  auto owned = std::make_unique<StoreService>();
  StoreService& store = *owned;
  IpcHarness harness(std::move(owned), kStoreCommands);
  harness.run([&] {
    const ResourceId rid = make(harness, "main", 41);
    // A page asking for another page's id gets the same text as for an id that never existed.
    const std::string unknown = "resource id " + std::to_string(rid) + " does not exist";
    EXPECT_EQ(std::get<Json>(harness.call("main", "plugin:store|read", {{"rid", rid}}).value), 41);
    EXPECT_EQ(error_of(harness.call("main", "plugin:store|read_other", {{"rid", rid}})),
              "resource id " + std::to_string(rid) + " is not of the kind this command takes");

    EXPECT_EQ(error_of(harness.call("other", "plugin:store|read", {{"rid", rid}})), unknown);
    EXPECT_EQ(error_of(harness.call("other", "plugin:resources|close", {{"rid", rid}})), unknown);
    // Neither the foreign read nor the foreign close released the Counter.
    EXPECT_EQ(store.alive, 1);

    EXPECT_TRUE(harness.call("main", "plugin:resources|close", {{"rid", rid}}).ok());
    EXPECT_EQ(store.alive, 0);
    EXPECT_EQ(error_of(harness.call("main", "plugin:resources|close", {{"rid", rid}})), unknown);
    EXPECT_EQ(error_of(harness.call("main", "plugin:store|read", {{"rid", rid}})), unknown);
    // A closed id is not handed out again to the next resource.
    EXPECT_NE(make(harness, "main", 1), rid);

    // A string rid fails at argument parsing, before any lookup. The number 999 parses but names
    // nothing.
    EXPECT_EQ(error_of(harness.call("main", "plugin:resources|close", {{"rid", "1"}})),
              "invalid args `rid` for command `plugin:resources|close`: invalid type: string \"1\", expected "
              "a resource id");
    EXPECT_EQ(error_of(harness.call("main", "plugin:resources|close", {{"rid", 999}})),
              "resource id 999 does not exist");
  });
}

TEST(Resources, AreReleasedWhenTheirPageGoes) {
  auto owned = std::make_unique<StoreService>();
  StoreService& store = *owned;
  IpcHarness harness(std::move(owned), kStoreCommands);
  harness.run([&] {
    make(harness, "main", 1);
    make(harness, "main", 2);
    const ResourceId kept = make(harness, "other", 3);
    harness.backend->call_on_main([&] {
      // Navigating main to a new document counts as its page going away, so both of main's
      // Counters are freed and only other's remains.
      ASSERT_TRUE(
          harness.handle().get_webview_window("main")->navigate(*Url::parse("https://front.test/next")));
    });
    // An empty task on the main thread makes the test wait for a pass of the main thread, so the
    // release that follows the navigation has happened before alive is read.
    harness.backend->call_on_main([] {});
    EXPECT_EQ(store.alive, 1);

    ASSERT_TRUE(harness.handle().get_webview_window("other")->destroy());
    // Destroying a window releases its resources later, so the test polls with a time limit
    // instead of checking at once.
    ASSERT_TRUE(harness.backend->wait_until([&] { return store.alive == 0; }, 5s));
    // kept is looked up from main, which never held it, after the page that owned it is gone.
    EXPECT_EQ(error_of(harness.call("main", "plugin:store|read", {{"rid", kept}})),
              "resource id " + std::to_string(kept) + " does not exist");
  });
}

}  // namespace
}  // namespace veyra
