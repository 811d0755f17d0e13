/*
 * A worker thread started by the constructor takes reports from a bounded queue one at a time and
 * posts them through the transport; enqueue, flush and the destructor work with it through a
 * single mutex and condition variable. A spooled report is first claimed with a file lock, so only
 * one sender posts it. Unreadable content is set aside, and a report that was delivered or refused
 * is removed. A failed post is retried with a doubling delay. stopping_ cuts those waits short and
 * is also handed to the transport.
 */
#include "veyra/crash/sender.hpp"

#include <pthread.h>

#include <optional>

#include "veyra/base/lines.hpp"
#include "veyra/crash/report.hpp"
#include "veyra/crash/spool.hpp"

namespace veyra::crash {

Sender::Sender(Transport transport, RetryPolicy retry, std::size_t queue_limit)
    : transport_(std::move(transport)), retry_(retry), queue_limit_(queue_limit) {
  // The thread starts in the constructor body, once every member it uses has been initialised.
  thread_ = std::thread([this] {
    constexpr std::string_view kName = "veyra-crash-sender";
    // The system keeps a thread name of at most 15 bytes plus a NUL, so it gets a cut name while
    // reports get the whole one.
    pthread_setname_np(pthread_self(), std::string(kName.substr(0, 15)).c_str());
    remember_thread_name(kName);
    serve();
  });
}

Sender::~Sender() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the mutex so serve cannot check its predicate and then miss this
    // wakeup.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // Only reports held in memory are lost here; spooled ones stay on disk for a later start.
  for (const auto& report : queue_)
    if (report.file.empty()) tell_dropped(kUnspooledReport, "the client stopped before it was sent");
}

bool Sender::enqueue(PendingReport report) {
  {
    std::lock_guard lock(mutex_);
    // On false the report is not taken and stays the caller's.
    if (stopping_ || queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(report));
  }
  changed_.notify_all();
  return true;
}

bool Sender::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // busy_ makes a report that has been taken from the queue but is still being delivered count as
  // pending; serve notifies after each delivery.
  return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void Sender::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // stopping_ wins over a non-empty queue, so queued reports are abandoned rather than drained.
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    PendingReport report = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // The lock is released for the delivery, so enqueue and flush never wait on the network.
    lock.unlock();
    deliver(report);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void Sender::deliver(const PendingReport& report) {
  // A copy, because a spooled report replaces it with the file's content.
  std::string text = report.text;
  std::optional<ClaimedReport> claimed =
      report.file.empty() ? std::nullopt : ClaimedReport::claim(report.file);
  const std::string what =
      claimed ? "the crash report " + report.file.string() : std::string(kUnspooledReport);
  if (!report.file.empty()) {
    if (!claimed) return;  // delivered already, or another process is sending it
    auto content = claimed->read();
    // A read error is handled like bad content: the file is set aside.
    Result<void> sendable = content ? check_report(*content) : Result<void>(std::unexpected(content.error()));
    if (!sendable) {
      // Posted as it is, it would only be refused; kept for a person to look at.
      claimed->set_aside();
      err_line("Set aside the crash report " + report.file.string() + " as " +
               report.file.filename().string() + std::string(kSetAsideSuffix) + ": " +
               sendable.error().message);
      return;
    }
    text = std::move(*content);
  }
  // With the default policy of 4 attempts and 2000 ms, the waits are 2000, 4000 and 8000 ms, with
  // no wait after the last attempt.
  auto delay = retry_.first_delay;
  for (int attempt = 1; attempt <= retry_.attempts; ++attempt) {
    const Delivery delivery = transport_.post(text, stopping_);
    if (delivery != Delivery::failed) {
      // Taken, or refused for good: either way sending it again would not help.
      if (claimed) claimed->remove();
      if (delivery == Delivery::refused) tell_dropped(what, "the crash-report service refused it");
      return;
    }
    // wait_before_retry returns false once stopping, which ends the retries early.
    if (attempt == retry_.attempts || !wait_before_retry(delay)) break;
    delay *= 2;
  }
  // A spooled report waits for a later start; one held in memory is lost with this process.
  if (!claimed)
    tell_dropped(what, stopping_ ? "the client stopped before it was sent"
                                 : "the crash-report service could not be reached");
}

bool Sender::wait_before_retry(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True only when the whole delay passed without a stop.
  return !changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

}  // namespace veyra::crash
