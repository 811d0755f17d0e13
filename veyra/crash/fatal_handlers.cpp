#include "veyra/crash/fatal_handlers.hpp"

#include <cxxabi.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "veyra/crash/crash.hpp"
#include "veyra/crash/report.hpp"
#include "veyra/crash/spool.hpp"
#include "veyra/crash/stack.hpp"

namespace veyra::crash {
namespace {

struct FatalSignal {
  int number;
  std::string_view name;
  std::string_view meaning;
  bool has_address;  // the fault has an address worth reporting
};
constexpr std::array<FatalSignal, 5> kFatalSignals{{
    {SIGSEGV, "SIGSEGV", "segmentation fault", true},
    {SIGBUS, "SIGBUS", "bus error", true},
    {SIGILL, "SIGILL", "illegal instruction", false},
    {SIGFPE, "SIGFPE", "arithmetic exception", false},
    {SIGABRT, "SIGABRT", "abort", false},
}};

constexpr std::size_t kAltStackSize = 64 * 1024;

// Everything the signal handler uses is here, made ready by install_fatal_handlers.
std::atomic<int> g_spool_fd{-1};
char g_context[kContextCapacity];
std::size_t g_context_length = 0;
char g_home[PATH_MAX];
std::size_t g_home_length = 0;
char g_report[kReportCapacity];
std::atomic<bool> g_fatal_reported{false};

std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
// Handlers that other code (the web engine's JavaScript VM) installed after ours, which
// reinstall_fatal_handlers put ours in front of. They see their signals first.
std::array<struct sigaction, kFatalSignals.size()> g_chained_actions{};
std::array<std::atomic<bool>, kFatalSignals.size()> g_chained{};
bool g_installed = false;
std::terminate_handler g_previous_terminate = nullptr;
// The chained handler runs on this thread: a signal that reaches us again has been passed back.
thread_local bool t_in_chained_handler = false;

std::uintptr_t faulting_instruction(void* context) {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

// Async-signal-safe, as tell_dropped says it for other reports.
void tell_signal_report_dropped() {
  constexpr std::string_view kLine =
      "Dropped the crash report of a fatal signal: it could not be written to the spool\n";
  (void)!::write(STDERR_FILENO, kLine.data(), kLine.size());
}

void write_signal_report(const FatalSignal& fatal, const siginfo_t* info, void* context) {
  const int spool = g_spool_fd.load();
  if (spool < 0) {
    tell_signal_report_dropped();
    return;
  }

  char message_text[128];
  TextBuffer message(message_text, sizeof message_text);
  message.append("fatal signal ");
  message.append(fatal.name);
  message.append(" (");
  message.append(fatal.meaning);
  message.append(")");
  // Only a fault raised by the kernel has an address; a sent signal carries the sender there.
  if (fatal.has_address && info != nullptr && info->si_code > 0) {
    message.append(" at address ");
    message.append_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }

  // The trace begins inside this handler; the faulting function comes first in the report.
  std::uintptr_t stack[kMaxFrames];
  std::size_t depth = capture_stack(stack, 0);
  const std::uintptr_t pc = faulting_instruction(context);
  for (std::size_t i = 0; pc != 0 && i < depth; ++i) {
    if (stack[i] == pc) {
      std::memmove(stack, stack + i, (depth - i) * sizeof stack[0]);
      depth -= i;
      break;
    }
  }

  char thread_buffer[kMaxThreadNameBytes];
  ReportFields fields;
  fields.level = "fatal";
  fields.message = message.view();
  fields.thread = current_thread_name(thread_buffer);
  fields.context = {g_context, g_context_length};
  fields.stack = {stack, depth};
  fields.resolve = resolve_in_recorded_files;
  fields.home = {g_home, g_home_length};
  (void)clock_gettime(CLOCK_REALTIME, &fields.time);

  TextBuffer report(g_report, sizeof g_report);
  if (!write_report(report, fields) || !write_report_file(spool, report.view())) tell_signal_report_dropped();
}

void on_fatal_signal(int number, siginfo_t* info, void* context);

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_fatal_signal;
}
bool is_handler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Gives the signal to the chained handler, on this (alternate) stack; true when it dealt with the
// fault, so that the thread goes on. A handler that does not passes the signal back to its own
// predecessor, which is this function, or puts the default action back.
bool chained_handler_took(std::size_t index, int number, siginfo_t* info, void* context) {
  if (t_in_chained_handler || !g_chained[index].load()) return false;
  const struct sigaction& chained = g_chained_actions[index];
  t_in_chained_handler = true;
  if ((chained.sa_flags & SA_SIGINFO) != 0) {
    chained.sa_sigaction(number, info, context);
  } else {
    chained.sa_handler(number);
  }
  t_in_chained_handler = false;
  struct sigaction now {};
  return ::sigaction(number, nullptr, &now) == 0 && is_ours(now);
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i].number != number) continue;
    if (chained_handler_took(i, number, info, context)) {
      errno = saved_errno;
      return;
    }
    if (mark_fatal_reported()) write_signal_report(kFatalSignals[i], info, context);
  }
  // Die as the signal would have killed us: the signal stays blocked until the handler returns, and
  // then finds the default action.
  (void)::signal(number, SIG_DFL);
  (void)::raise(number);
  errno = saved_errno;
}

std::string describe_current_exception() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  std::string type = "an unknown type";
  if (const std::type_info* info = abi::__cxa_current_exception_type(); info != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
    type = status == 0 && demangled != nullptr ? demangled : info->name();
    std::free(demangled);
  }
  std::string message = "terminate called after throwing an instance of '" + type + "'";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    message += ": ";
    message += e.what();
  } catch (...) {  // NOLINT(bugprone-empty-catch): no standard exception, no text beyond its type
  }
  return message;
}

[[noreturn]] void on_terminate() {
  try {
    capture_fatal(describe_current_exception());
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failed report must not keep the process from aborting
  }
  // The previous handler says on standard error what happened, and aborts.
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// A thread's own stack for the signal handler, so that the thread's stack overflow is reported too.
// One the thread already has is left alone.
class AlternateStack {
 public:
  AlternateStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t ours{};
    ours.ss_sp = memory;
    ours.ss_size = kAltStackSize;
    if (sigaltstack(&ours, nullptr) != 0) {
      ::munmap(memory, kAltStackSize);
      return;
    }
    memory_ = memory;
  }
  ~AlternateStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    ::munmap(memory_, kAltStackSize);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

 private:
  void* memory_ = nullptr;
};

// On the thread's alternate stack, so that a stack overflow is reported too. Not reset on entry: a
// chained handler may deal with a fault and let the thread go on.
struct sigaction our_action() {
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK);
  sigemptyset(&action.sa_mask);
  return action;
}

}  // namespace

bool mark_fatal_reported() {
  return !g_fatal_reported.exchange(true);
}

void prepare_thread_for_fatal_signals() {
  thread_local AlternateStack stack;
}

void install_fatal_handlers(int spool_fd, std::string_view context, std::string_view home) {
  prepare_stack_traces();
  g_context_length = context.size() <= sizeof g_context ? context.size() : 0;
  std::memcpy(g_context, context.data(), g_context_length);
  // A home directory is a path, so it fits.
  g_home_length = home.size() <= sizeof g_home ? home.size() : 0;
  std::memcpy(g_home, home.data(), g_home_length);
  g_spool_fd = spool_fd;
  prepare_thread_for_fatal_signals();

  const struct sigaction action = our_action();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i].number, &action, &g_previous_actions[i]);
  g_installed = true;
  g_previous_terminate = std::set_terminate(on_terminate);
}

void reinstall_fatal_handlers() {
  if (!g_installed) return;
  prepare_thread_for_fatal_signals();
  const struct sigaction action = our_action();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction current {};
    if (sigaction(kFatalSignals[i].number, nullptr, &current) != 0 || is_ours(current)) continue;
    // A signal of another thread meanwhile finds no chained handler rather than half of one.
    g_chained[i] = false;
    g_chained_actions[i] = current;
    g_chained[i] = is_handler(current);
    sigaction(kFatalSignals[i].number, &action, nullptr);
  }
}

void remove_fatal_handlers() {
  if (!g_installed) return;
  std::set_terminate(g_previous_terminate);
  // A handler installed after ours stays: it is still in use, and passes on to ours, which then only
  // dies as the signal would.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i].number, g_chained[i] ? &g_chained_actions[i] : &g_previous_actions[i],
              nullptr);
  for (auto& chained : g_chained) chained = false;
  g_installed = false;
  g_spool_fd = -1;
}

}  // namespace veyra::crash
