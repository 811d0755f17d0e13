#pragma once
// The async runtime: a pool of worker threads for tasks that nothing awaits, and timers that hold no
// thread while they wait (C++20 coroutines on Asio).
//
// A task that ends with an exception does not take the process down: the runtime prints the
// exception's message on standard error, hands it to the crash-report client and goes on.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace veyra {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 0);  // 0: one per core, at least two
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();

  // Runs `task` on a worker thread; nothing waits for it.
  void spawn(std::function<void()> task);
  // Runs a coroutine on the workers; nothing waits for it.
  void spawn(asio::awaitable<void> task);

  // Waits `duration` on the runtime's timer without holding a thread.
  static asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

  // Runs nothing more: waits for the tasks running now, then destroys the queued tasks and waiting
  // timers with whatever they hold, so that nothing they hold outlives the runtime's use. Later spawns
  // are dropped at once. From one of the runtime's own tasks it only stops (a thread cannot wait for
  // itself).
  void shut_down();

  // How an escaped exception is reported; also used by the framework for its own tasks.
  static void report_task_failure(std::exception_ptr failure);

 private:
  class Pool;
  std::unique_ptr<Pool> pool_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace veyra
