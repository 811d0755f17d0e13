#include "veyra/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "veyra/runtime/thread.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, ATaskThatThrowsIsReportedAndTheRuntimeGoesOn) {
  Runtime runtime(1);
  std::promise<void> after;
  testing::internal::CaptureStderr();
  runtime.spawn([] { throw std::runtime_error("invalid task completed!"); });
  runtime.spawn([&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid task completed!\n");
}

TEST(Runtime, ATimerHoldsNoThread) {
  Runtime runtime(1);
  std::promise<void> slept, other;
  // The promise goes in as a parameter: a coroutine lambda's captures die with the lambda object.
  runtime.spawn([](std::promise<void>& done) -> asio::awaitable<void> {
    co_await Runtime::sleep(200ms);
    done.set_value();
  }(slept));
  // With a single worker, this only runs while the timer waits if the wait holds no thread.
  runtime.spawn([&] { other.set_value(); });
  auto other_done = other.get_future();
  auto slept_done = slept.get_future();
  ASSERT_EQ(other_done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slept_done.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(slept_done.wait_for(5s), std::future_status::ready);
}

// Whether `held` lets go of what it points to within a few seconds.
bool released_soon(const std::weak_ptr<const int>& held) {
  for (int i = 0; i < 500 && !held.expired(); ++i) std::this_thread::sleep_for(10ms);
  return held.expired();
}

// A task that sleeps for an hour holding `token`, spawned once the runtime runs it.
void spawn_sleeper(Runtime& runtime, std::shared_ptr<const int> token) {
  std::promise<void> started;
  runtime.spawn([](std::shared_ptr<const int>, std::promise<void>& begun) -> asio::awaitable<void> {
    begun.set_value();
    co_await Runtime::sleep(std::chrono::hours(1));
  }(std::move(token), started));
  started.get_future().wait();
}

TEST(Runtime, ReleasedByOneOfItsOwnTasksItStillEndsAndFreesWhatWaits) {
  // As when a task holds the last handle to its application.
  auto runtime = std::make_shared<Runtime>(1);
  auto token = std::make_shared<const int>(0);
  const std::weak_ptr<const int> held = token;
  spawn_sleeper(*runtime, std::move(token));
  std::promise<void> released;
  runtime->spawn([&released, last = runtime]() mutable {
    last.reset();
    released.set_value();
  });
  runtime.reset();
  EXPECT_EQ(released.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(released_soon(held)) << "the sleeping task outlived its runtime";
}

TEST(Runtime, ShutDownFreesWhatWaitsAndDropsLaterTasks) {
  Runtime runtime(2);
  auto token = std::make_shared<const int>(0);
  const std::weak_ptr<const int> held = token;
  spawn_sleeper(runtime, std::move(token));
  runtime.shut_down();
  EXPECT_TRUE(held.expired()) << "the sleeping task outlived the shut-down";

  auto late = std::make_shared<const int>(0);
  const std::weak_ptr<const int> late_held = late;
  bool ran = false;
  runtime.spawn([&ran, late = std::move(late)] { ran = !!late; });
  EXPECT_TRUE(late_held.expired()) << "a task spawned after the shut-down is kept";
  EXPECT_FALSE(ran);
}

TEST(NamedThread, RunsWithItsNameAndReportsWhatEndedIt) {
  std::string seen;
  auto thread =
      NamedThread::start("a long descriptive thread name", 1 << 20, [&] { seen = current_thread_name(); });
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->join(), nullptr);
  EXPECT_EQ(seen, "a long descriptive thread name");

  auto failing = NamedThread::start("failing", 1 << 20, [] { throw std::runtime_error("no"); });
  ASSERT_TRUE(failing);
  EXPECT_NE(failing->join(), nullptr);

  auto impossible = NamedThread::start("huge", std::size_t{1} << 62, [] {});
  ASSERT_FALSE(impossible);
  EXPECT_FALSE(impossible.error().message.empty());
}

}  // namespace
}  // namespace veyra
