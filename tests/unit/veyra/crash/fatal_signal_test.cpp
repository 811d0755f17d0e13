// Fatal failures of a thread, in a real second process: each leaves one report in the spool and the
// process dies as it would have; the next start delivers the report once.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "tests/unit/support/crash_support.hpp"
#include "veyra/crash/crash.hpp"

namespace veyra::crash {
namespace {

using namespace std::chrono_literals;
using testing::kEndpoint;
using testing::spool_files;

void dereference_null() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

// Each frame holds a page so that the stack runs out quickly; the guard is never true.
int overflow_stack(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) return page[0];
  return overflow_stack(depth + 1) + page[0];
}

void overflow_a_named_thread() {
  std::thread([] {
    name_current_thread("veyra-deep-thread");
    (void)overflow_stack(0);
  }).join();
}

void throw_in_a_thread() {
  std::thread([] {
    name_current_thread("veyra-lost-thread");
    throw std::runtime_error("lost in a thread");
  }).join();
}

// In the dying child: the client with a spool of its own and nowhere to send to, so that what the
// failure leaves behind stays in the spool.
Guard spool_only(const std::filesystem::path& spool) {
  Options options;
  options.spool_dir = spool;
  options.connect_to = testing::closed_address();
  auto guard = init(kEndpoint, options);
  if (!guard) std::_Exit(3);
  return std::move(*guard);
}

struct FatalFailure {
  const char* name;
  void (*fail)();
  int signal;
  const char* message;  // the report's message starts so
  const char* thread;
  const char* standard_error;  // what the process still says before it dies
};
void PrintTo(const FatalFailure& failure, std::ostream* out) {
  *out << failure.name;
}

class FatalFailureOfAThread : public ::testing::TestWithParam<FatalFailure> {
 protected:
  testing::TempDir dir;
};

TEST_P(FatalFailureOfAThread, LeavesOneReportInTheSpoolAndDiesAsItWould) {
  const FatalFailure& failure = GetParam();
  const auto spool = dir.path() / "spool";
  EXPECT_EXIT(
      {
        auto guard = spool_only(spool);
        failure.fail();
        std::_Exit(4);
      },
      ::testing::KilledBySignal(failure.signal), failure.standard_error);

  const auto files = spool_files(spool);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files[0].extension(), ".json");
  const auto report = nlohmann::json::parse(testing::read_file(files[0]));
  EXPECT_EQ(report["level"], "fatal");
  EXPECT_TRUE(report["message"].get<std::string>().starts_with(failure.message)) << report["message"];
  EXPECT_EQ(report["thread"], failure.thread);
  EXPECT_EQ(report["environment"], "production");
  EXPECT_EQ(report["os"]["name"], "Linux");
  ASSERT_FALSE(report["stacktrace"].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FatalFailureOfAThread,
    ::testing::Values(
        FatalFailure{"nullPointer", dereference_null, SIGSEGV,
                     "fatal signal SIGSEGV (segmentation fault) at address 0x0", "main", ""},
        FatalFailure{"stackOverflow", [] { (void)overflow_stack(0); }, SIGSEGV,
                     "fatal signal SIGSEGV (segmentation fault) at address 0x", "main", ""},
        FatalFailure{"stackOverflowInANamedThread", overflow_a_named_thread, SIGSEGV,
                     "fatal signal SIGSEGV (segmentation fault) at address 0x", "veyra-deep-thread", ""},
        FatalFailure{"abort", [] { std::abort(); }, SIGABRT, "fatal signal SIGABRT (abort)", "main", ""},
        FatalFailure{"busError", [] { std::raise(SIGBUS); }, SIGBUS, "fatal signal SIGBUS (bus error)",
                     "main", ""},
        FatalFailure{"illegalInstruction", [] { std::raise(SIGILL); }, SIGILL,
                     "fatal signal SIGILL (illegal instruction)", "main", ""},
        FatalFailure{"arithmetic", [] { std::raise(SIGFPE); }, SIGFPE,
                     "fatal signal SIGFPE (arithmetic exception)", "main", ""},
        FatalFailure{"terminateInAThread", throw_in_a_thread, SIGABRT,
                     "terminate called after throwing an instance of 'std::runtime_error': lost in a thread",
                     "veyra-lost-thread", "lost in a thread"}),
    [](const auto& test) { return std::string(test.param.name); });

// A handler installed after the client's, as the web engine's JavaScript VM installs one: without an
// alternate stack, dealing with faults in a memory region of its own and passing every other fault
// to its predecessor, or giving up on it by putting the default action back.
enum class LaterHandler { PassesBack, PutsBackTheDefault };
LaterHandler g_later_handler_kind = LaterHandler::PassesBack;
struct sigaction g_before_later_handler {};
void* g_later_handlers_region = nullptr;

void later_handler(int number, siginfo_t* info, void* context) {
  if (g_later_handlers_region != nullptr && info->si_addr == g_later_handlers_region) {
    ::mprotect(g_later_handlers_region, 4096, PROT_READ | PROT_WRITE);
    return;
  }
  if (g_later_handler_kind == LaterHandler::PassesBack) {
    g_before_later_handler.sa_sigaction(number, info, context);
  } else {
    ::signal(number, SIG_DFL);
  }
}

void install_later_handler(LaterHandler kind) {
  g_later_handler_kind = kind;
  g_later_handlers_region = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  struct sigaction action {};
  action.sa_sigaction = later_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &g_before_later_handler);
  reinstall_fatal_handlers();
}

struct LaterFault {
  const char* name;
  LaterHandler kind;
  void (*fail)();
};
void PrintTo(const LaterFault& fault, std::ostream* out) {
  *out << fault.name;
}

class FaultBehindALaterHandler : public ::testing::TestWithParam<LaterFault> {
 protected:
  testing::TempDir dir;
};

TEST_P(FaultBehindALaterHandler, IsReportedOnceThatHandlerIsDoneWithIt) {
  const auto spool = dir.path() / "spool";
  EXPECT_EXIT(
      {
        auto guard = spool_only(spool);
        install_later_handler(GetParam().kind);
        // What the later handler deals with goes on, unreported.
        static_cast<volatile char*>(g_later_handlers_region)[0] = 1;
        GetParam().fail();
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto files = spool_files(spool);
  ASSERT_EQ(files.size(), 1u);
  const auto report = nlohmann::json::parse(testing::read_file(files[0]));
  EXPECT_TRUE(report["message"].get<std::string>().starts_with("fatal signal SIGSEGV")) << report["message"];
  EXPECT_EQ(report["thread"], "main");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultBehindALaterHandler,
    ::testing::Values(LaterFault{"stackOverflowPassedBack", LaterHandler::PassesBack,
                                 [] { (void)overflow_stack(0); }},
                      LaterFault{"nullPointerPassedBack", LaterHandler::PassesBack, dereference_null},
                      LaterFault{"nullPointerGivenUp", LaterHandler::PutsBackTheDefault, dereference_null}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FatalReport, ThatCannotBeSpooledSaysSoBeforeTheProcessDies) {
  testing::TempDir dir;
  const auto spool = dir.path() / "spool";
  EXPECT_EXIT(
      {
        auto guard = spool_only(spool);
        std::filesystem::remove_all(spool);  // as good as a full disk
        dereference_null();
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGSEGV),
      "Dropped the crash report of a fatal signal: it could not be written to the spool");
}

TEST(FatalReport, PointsAtTheFaultingFunctionFirst) {
  testing::TempDir dir;
  const auto spool = dir.path() / "spool";
  EXPECT_EXIT(
      {
        auto guard = spool_only(spool);
        dereference_null();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto files = spool_files(spool);
  ASSERT_EQ(files.size(), 1u);
  const auto frame = nlohmann::json::parse(testing::read_file(files[0]))["stacktrace"][0];
  EXPECT_EQ(frame["module"], std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_NE(frame["offset"], "0x0");
}

TEST(FatalReport, IsDeliveredOnceByTheNextStart) {
  testing::TempDir dir;
  const auto spool = dir.path() / "spool";
  Options options;
  options.spool_dir = spool;
  options.trusted_ca_file = testing::TestCertificates::get().ca_file;
  options.first_retry_delay = 10ms;
  EXPECT_EXIT(
      {
        options.connect_to = testing::closed_address();
        auto guard = init(kEndpoint, options);
        dereference_null();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ASSERT_EQ(spool_files(spool).size(), 1u);

  testing::HttpsReceiver receiver;
  options.connect_to = receiver.address();
  for (int start = 0; start < 2; ++start) {
    auto guard = init(kEndpoint, options);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(flush(20s));
  }
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto report = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(report["message"], "fatal signal SIGSEGV (segmentation fault) at address 0x0");
  EXPECT_TRUE(spool_files(spool).empty());
}

}  // namespace
}  // namespace veyra::crash
