#pragma once
// The crash-report client: started once with its endpoint, it captures the failures that the process
// reports, and the fatal failures of any thread (std::terminate and the fatal signals), and sends them
// to the crash-report service.
//
// Every report is written to a spool directory before it is sent and removed once the service has
// taken it, so a report survives a service that is down and a process that dies: what is left in the
// spool is sent at the next start. Sending happens on the client's own thread; no capture waits for
// the network.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra::crash {

// Name the variables that set a report's environment name and release name.
inline constexpr std::string_view kEnvironmentVariable = "VEYRA_CRASH_ENVIRONMENT";
inline constexpr std::string_view kReleaseVariable = "VEYRA_CRASH_RELEASE";

// "https://<public key>@<host>/<project id>"
struct Dsn {
  std::string public_key;  // 32 lower-case hexadecimal digits
  std::string host;
  std::string project_id;  // decimal digits

  static Result<Dsn> parse(std::string_view endpoint);
  // Where reports are posted: "https://<host>/api/<project id>/store/".
  std::string store_url() const;
  bool operator==(const Dsn&) const = default;
};

struct Options {
  std::string environment = "production";
  std::optional<std::string> release;
  // Empty: no spool; reports are then kept in memory only and lost when the process ends.
  std::filesystem::path spool_dir;
  std::size_t spool_limit_bytes = 4 * 1024 * 1024;    // a full spool drops its oldest reports
  std::size_t queue_limit = 32;                       // reports waiting to be sent in this process
  int attempts = 4;                                   // per report and process, the first included
  std::chrono::milliseconds first_retry_delay{2000};  // doubled after each failed attempt

  // Test-only: trust this certificate authority instead of the system store, and connect to this
  // loopback "address:port" in place of the endpoint's host (whose name the certificate must still
  // carry). The client's own start-up never sets them.
  std::filesystem::path trusted_ca_file;
  std::string connect_to;

  // The defaults, with the environment and release names from the two variables above and the spool
  // under $XDG_CACHE_HOME (or ~/.cache)/<program>/crash-reports.
  static Options from_environment();
};

// The client works while its guard exists. Dropping the guard stops sending (a transfer in flight is
// abandoned; its report stays in the spool) and restores the previous fatal-failure handlers.
class Guard {
 public:
  Guard(Guard&& other) noexcept : active_(other.active_) { other.active_ = false; }
  Guard& operator=(Guard&&) = delete;
  ~Guard();

 private:
  friend Result<Guard> init(std::string_view endpoint, Options options);
  Guard() : active_(true) {}
  bool active_;
};

// Starts the client with Options::from_environment(). An endpoint that does not parse is refused with
// "invalid value for DSN: " and why. A spool that cannot be created does not stop the client.
Result<Guard> init(std::string_view endpoint);
Result<Guard> init(std::string_view endpoint, Options options);

// A failure the process survives (a task that ended with an exception). Spools the report and queues
// it for sending; returns at once.
void capture_error(std::string_view message);
// A failure that is about to end the process: the report goes to the spool only, to be sent at the
// next start.
void capture_fatal(std::string_view message);

// Waits up to `timeout` until every report queued in this process has been delivered or given up on
// (given up: it stays in the spool). True when the queue is empty.
bool flush(std::chrono::milliseconds timeout);

// Prepares the calling thread for its reports: keeps its full name (the system keeps only 15 bytes of
// it) and gives it an alternate signal stack, so that an overflow of its own stack is reported too.
void name_current_thread(std::string_view name);

// Call once code that installs fatal-signal handlers of its own has started (a web engine): puts the
// client's handlers back in front of those, which still get their signals first, and gives the
// calling thread an alternate signal stack. Nothing while the client does not run.
void reinstall_fatal_handlers();

}  // namespace veyra::crash
