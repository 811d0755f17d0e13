#include "veyra/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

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

TEST(Runtime, CanBeReleasedByOneOfItsOwnTasks) {
  // As when a task holds the last handle to its application.
  auto runtime = std::make_shared<Runtime>(1);
  std::promise<void> released;
  runtime->spawn([&released, last = runtime]() mutable {
    last.reset();
    released.set_value();
  });
  runtime.reset();
  EXPECT_EQ(released.get_future().wait_for(5s), std::future_status::ready);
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
