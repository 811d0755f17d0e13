#pragma once
// The client's own thread: it sends queued reports one at a time, retrying with back-off, and removes
// each from the spool once the service has taken it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "veyra/crash/transport.hpp"

namespace veyra::crash {

// A report to send: a spool file, or only its text when it could not be spooled.
struct PendingReport {
  std::filesystem::path file;
  std::string text;
};
// What the lines about a lost report that was held in memory call it.
inline constexpr std::string_view kUnspooledReport = "a crash report that could not be spooled";

struct RetryPolicy {
  int attempts = 4;
  std::chrono::milliseconds first_delay{2000};
};

class Sender {
 public:
  Sender(Transport transport, RetryPolicy retry, std::size_t queue_limit);
  ~Sender();  // abandons a transfer in flight and what is still queued (it stays in the spool)
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Any thread; never waits for the network. False when the queue is full.
  bool enqueue(PendingReport report);
  // True when the queue has been emptied within `timeout`.
  bool flush(std::chrono::milliseconds timeout);

 private:
  void serve();
  // Tries `report` up to the policy's attempts; a report that is not delivered stays in the spool.
  void deliver(const PendingReport& report);
  bool wait_before_retry(std::chrono::milliseconds delay);

  Transport transport_;
  RetryPolicy retry_;
  std::size_t queue_limit_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PendingReport> queue_;
  bool busy_ = false;  // a report taken from the queue is being delivered
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace veyra::crash
