#pragma once
// Stack traces: return addresses of the calling thread, and the loaded file each one lies in.

#include <cstddef>
#include <cstdint>
#include <span>

#include "veyra/crash/report.hpp"

namespace veyra::crash {

// Records the files loaded so far, for the signal handler, which cannot ask the dynamic loader; and
// loads the unwinder now, since loading it on first use would allocate.
void prepare_stack_traces();

// Async-signal-safe once prepared: the calling thread's return addresses, innermost first, without the
// innermost `skip` frames. Returns how many were written.
std::size_t capture_stack(std::span<std::uintptr_t> out, std::size_t skip);

// Async-signal-safe: the file recorded by prepare_stack_traces that holds `address`.
Frame resolve_in_recorded_files(std::uintptr_t address);
// Not signal-safe: also finds files loaded since, through the dynamic loader.
Frame resolve_anywhere(std::uintptr_t address);

}  // namespace veyra::crash
