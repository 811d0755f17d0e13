#pragma once
// The one way a fatal failure ends the process: its message on standard error, handed to the
// crash-report client, exit code 101.

#include <string_view>

namespace veyra {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(std::string_view message);

// Flushes the C streams and ends the process with `code` without running static destructors, which
// would race the worker threads that are still running.
[[noreturn]] void end_process(int code);

}  // namespace veyra
