#pragma once
// Capture of the fatal failures of any thread: std::terminate and the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT). A fatal signal's report goes to the spool, written by async-signal-safe
// code on an alternate stack (so a stack overflow is reported too); then the process dies as it would
// have without the handler.

#include <string_view>

namespace veyra::crash {

// `spool_fd`: the spool directory, or -1 for none. `context`: the report members that stay the same.
// `home`: the home directory that reports write "~". Prepares the calling thread as
// prepare_thread_for_fatal_signals does.
void install_fatal_handlers(int spool_fd, std::string_view context, std::string_view home);
// Gives the calling thread an alternate signal stack for as long as it runs. Threads without one
// still report every fatal signal but the overflow of their own stack.
void prepare_thread_for_fatal_signals();
// reinstall_fatal_handlers (crash.hpp) puts these handlers back in front of fatal-signal handlers
// that other code installed since. Those get their signals first: a fault they deal with goes on; one
// they pass back, or give up on, is reported.
//
// Puts back the handlers that were there before, or a handler installed since.
void remove_fatal_handlers();

// Notes that this process has reported its fatal failure; true for the first call only. The signal
// handler reports only on a first call, so the abort that follows a reported std::terminate does not
// report again.
bool mark_fatal_reported();

}  // namespace veyra::crash
