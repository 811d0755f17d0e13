#include "veyra/runtime/runtime.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "veyra/base/lines.hpp"
#include "veyra/crash/crash.hpp"
#include "veyra/runtime/thread.hpp"

namespace veyra {
namespace {

std::size_t worker_count(std::size_t asked) {
  if (asked != 0) return asked;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

// A thread pool whose waiting work can be destroyed before the pool itself (Asio keeps that step for
// its destructor).
class Runtime::Pool : public asio::thread_pool {
 public:
  using asio::thread_pool::shutdown;
  using asio::thread_pool::thread_pool;
};

Runtime::Runtime(std::size_t workers) : pool_(std::make_unique<Pool>(worker_count(workers))) {
  // Name the workers so that reports say where a failure happened.
  for (std::size_t i = 0; i < worker_count(workers); ++i)
    asio::post(*pool_, [] { set_current_thread_name("veyra-worker"); });
}

Runtime::~Runtime() {
  pool_->stop();
  // The last handle to an application can go on one of its own workers, which cannot join itself: a
  // thread of its own joins the pool once that worker is done, and frees it.
  if (pool_->get_executor().running_in_this_thread()) {
    try {
      std::thread([pool = std::move(pool_)] { pool->join(); }).detach();
    } catch (const std::system_error&) {
      (void)pool_.release();  // no thread to be had: the pool ends with its threads, unjoined
    }
    return;
  }
  pool_->join();
}

void Runtime::shut_down() {
  pool_->stop();
  if (pool_->get_executor().running_in_this_thread()) return;
  pool_->join();
  shut_down_ = true;
  pool_->shutdown();
}

asio::any_io_executor Runtime::executor() {
  return pool_->get_executor();
}

void Runtime::spawn(std::function<void()> task) {
  if (shut_down_) return;
  asio::post(*pool_, [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      report_task_failure(std::current_exception());
    }
  });
}

void Runtime::spawn(asio::awaitable<void> task) {
  if (shut_down_) return;
  asio::co_spawn(*pool_, std::move(task), [](std::exception_ptr failure) {
    if (failure) report_task_failure(failure);
  });
}

asio::awaitable<void> Runtime::sleep(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

void Runtime::report_task_failure(std::exception_ptr failure) {
  std::string message;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "task failed with an unknown exception";
  }
  err_line(message);
  crash::capture_error(message);
}

}  // namespace veyra
