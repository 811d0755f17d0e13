#include "veyra/crash/fatal_handlers.hpp"

#include <cxxabi.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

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
char g_report[kReportCapacity];
std::atomic<bool> g_fatal_reported{false};

std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
bool g_installed = false;
std::terminate_handler g_previous_terminate = nullptr;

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

void write_signal_report(const FatalSignal& fatal, const siginfo_t* info, void* context) {
  const int spool = g_spool_fd.load();
  if (spool < 0) return;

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
  clock_gettime(CLOCK_REALTIME, &fields.time);

  TextBuffer report(g_report, sizeof g_report);
  if (write_report(report, fields)) write_report_file(spool, report.view());
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (const auto& fatal : kFatalSignals) {
    if (fatal.number == number && mark_fatal_reported()) write_signal_report(fatal, info, context);
  }
  // Die as the signal would have killed us: SA_RESETHAND has put the default action back, and the
  // signal stays blocked until the handler returns.
  ::signal(number, SIG_DFL);
  ::raise(number);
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
  } catch (...) {
  }
  return message;
}

[[noreturn]] void on_terminate() {
  try {
    capture_fatal(describe_current_exception());
  } catch (...) {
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

}  // namespace

bool mark_fatal_reported() {
  return !g_fatal_reported.exchange(true);
}

void prepare_thread_for_fatal_signals() {
  thread_local AlternateStack stack;
}

void install_fatal_handlers(int spool_fd, std::string_view context) {
  prepare_stack_traces();
  g_context_length = context.size() <= sizeof g_context ? context.size() : 0;
  std::memcpy(g_context, context.data(), g_context_length);
  g_spool_fd = spool_fd;
  prepare_thread_for_fatal_signals();

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i].number, &action, &g_previous_actions[i]);
  g_installed = true;
  g_previous_terminate = std::set_terminate(on_terminate);
}

void remove_fatal_handlers() {
  if (!g_installed) return;
  std::set_terminate(g_previous_terminate);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i].number, &g_previous_actions[i], nullptr);
  g_installed = false;
  g_spool_fd = -1;
}

}  // namespace veyra::crash
