/*
 * Writes a fatal message to standard error, hands it to the crash client and ends the process with
 * kFatalExitCode.
 */
#include "veyra/core/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "veyra/base/lines.hpp"
#include "veyra/crash/crash.hpp"

namespace veyra {

void fatal(std::string_view message) {
  err_line(message);
  crash::capture_fatal(message);
  end_process(kFatalExitCode);
}

void fatal(const Error& error) {
  err_line(error.text());
  crash::capture_fatal(error.message);
  end_process(kFatalExitCode);
}

void contract_violation(std::string_view message) {
  fatal(message);
}

void end_process(int code) {
  (void)std::fflush(nullptr);
  // _Exit neither flushes stdio nor runs exit handlers, hence the fflush(nullptr) of every output
  // stream just before.
  std::_Exit(code);
}

}  // namespace veyra
