#pragma once
// The one way a fatal failure ends the process: its message on standard error, handed to the
// crash-report client, exit code 101. The client's start-up decides which failures are fatal; the
// framework itself ends the process this way only for a broken contract.

#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(std::string_view message);
// Standard error shows the error's detail too; the crash report carries its message alone.
[[noreturn]] void fatal(const Error& error);

// A rule of the framework's interface broken by the code that uses it (a type managed twice, a
// window operation off the main thread): a programming error that no caller could handle, so it ends
// the process as a fatal failure does.
[[noreturn]] void contract_violation(std::string_view message);

// Flushes the C streams and ends the process with `code` without running static destructors, which
// would race the worker threads that are still running.
[[noreturn]] void end_process(int code);

}  // namespace veyra
