#pragma once
// The crash-report client: started once with its endpoint, it captures the failures that the process
// reports and sends them to the crash-report service.

#include <string>
#include <string_view>

#include "veyra/core/result.hpp"

namespace veyra::crash {

// "https://<public key>@<host>/<project id>"
struct Dsn {
  std::string public_key;  // 32 lower-case hexadecimal digits
  std::string host;
  std::string project_id;  // decimal digits

  static Result<Dsn> parse(std::string_view endpoint);
  bool operator==(const Dsn&) const = default;
};

// The client works while its guard exists.
class Guard {
 public:
  Guard(Guard&& other) noexcept : active_(other.active_) { other.active_ = false; }
  Guard& operator=(Guard&&) = delete;
  ~Guard();

 private:
  friend Result<Guard> init(std::string_view endpoint);
  Guard() : active_(true) {}
  bool active_;
};

// Starts the client. An endpoint that does not parse is refused with "invalid value for DSN: " and why.
Result<Guard> init(std::string_view endpoint);

// A failure the process survives (a task that ended with an exception).
void capture_error(std::string_view message);
// A failure that is about to end the process.
void capture_fatal(std::string_view message);

}  // namespace veyra::crash
