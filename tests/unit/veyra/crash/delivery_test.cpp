// Sending reports to a real HTTPS receiver on loopback: what arrives, what survives a service that is
// down or failing, and that no capture waits for the network.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

#include "tests/unit/support/crash_support.hpp"
#include "veyra/crash/crash.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra::crash {
namespace {

using namespace std::chrono_literals;
using testing::HttpsReceiver;
using testing::kEndpoint;
using testing::spool_files;
using testing::TempDir;
using testing::TestCertificates;

// Gives each test its own temporary directory, whose cache/crash-reports path is the spool. It
// builds Options that trust the test CA, connect to a given loopback address, and try up to three
// times, with the first retry after 10 ms.
class Delivery : public ::testing::Test {
 protected:
  std::filesystem::path spool() const { return dir_.path() / "cache" / "crash-reports"; }

  Options options_for(std::string address) const {
    Options options;
    options.spool_dir = spool();
    options.trusted_ca_file = TestCertificates::get().ca_file;
    // The connection goes to this address, while kEndpoint still supplies the host name. The
    // wrong-name test below shows that this name is checked against the certificate.
    options.connect_to = std::move(address);
    options.attempts = 3;
    options.first_retry_delay = 10ms;
    return options;
  }

  Guard start(std::string address) const { return start(options_for(std::move(address))); }
  // A failed init is turned into an exception so that a test which cannot start the client stops
  // at once. The returned Guard keeps the client running until it is destroyed.
  static Guard start(Options options) {
    auto guard = init(kEndpoint, std::move(options));
    if (!guard) throw std::runtime_error(guard.error().message);
    return std::move(*guard);
  }

  // Collects the message field of each request body. A multiset keeps duplicates and ignores the
  // order of arrival.
  static std::multiset<std::string> messages(const std::vector<testing::ReceivedRequest>& requests) {
    std::multiset<std::string> found;
    for (const auto& request : requests)
      found.insert(nlohmann::json::parse(request.body)["message"].get<std::string>());
    return found;
  }

 private:
  TempDir dir_;
};

TEST_F(Delivery, AFailedTaskArrivesWithItsMessageAndTheClientGoesOn) {
  HttpsReceiver receiver;
  auto guard = start(receiver.address());
  // Only one client may run at a time, so a second init while guard lives must fail.
  EXPECT_FALSE(init(kEndpoint, options_for(receiver.address()))) << "a second client while one runs";

  // A task that throws on a runtime worker is captured as an error report.
  Runtime runtime(1);
  runtime.spawn([] { throw std::invalid_argument("invalid task completed!"); });
  // Waiting for the first delivery before spawning the second task fixes the order of the
  // requests.
  ASSERT_TRUE(receiver.wait_for_requests(1));
  runtime.spawn([] { throw std::runtime_error("a later failure"); });
  ASSERT_TRUE(receiver.wait_for_requests(2));
  ASSERT_TRUE(flush(10s));

  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/42/store/");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  // Only checks that the public key appears somewhere in the auth header.
  EXPECT_NE(request.headers.at("x-crash-auth").find("crash_key=" + std::string(testing::kPublicKey)),
            std::string::npos);

  const auto report = nlohmann::json::parse(request.body);
  EXPECT_EQ(report["message"], "invalid task completed!");
  EXPECT_EQ(report["level"], "error");
  EXPECT_EQ(report["thread"], "veyra-worker");
  EXPECT_EQ(report["environment"], "production");
  // No release was set in the options, so the key is left out instead of being sent empty.
  EXPECT_FALSE(report.contains("release"));
  EXPECT_EQ(report["os"]["name"], "Linux");
  // The event id has 32 characters, and the timestamp has the 24 characters of a UTC time with
  // milliseconds and a Z suffix.
  EXPECT_EQ(report["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(report["timestamp"].get<std::string>().size(),
            std::string_view("2024-05-01T12:00:00.123Z").size());
  ASSERT_FALSE(report["stacktrace"].empty());
  EXPECT_FALSE(report["stacktrace"][0]["module"].get<std::string>().empty());
  // Nothing beyond these: no arguments, no environment variables, no page data.
  std::set<std::string> members;
  for (const auto& [key, value] : report.items()) members.insert(key);
  // The exact set of keys: anything more in the report fails this check.
  EXPECT_EQ(members, (std::set<std::string>{"event_id", "timestamp", "level", "platform", "message", "thread",
                                            "environment", "os", "stacktrace"}));

  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["message"], "a later failure");
  EXPECT_TRUE(spool_files(spool()).empty()) << "delivered reports leave the spool";
}

TEST_F(Delivery, AReportCarriesTheEnvironmentAndReleaseNamesItWasStartedWith) {
  HttpsReceiver receiver;
  auto options = options_for(receiver.address());
  options.environment = "staging";
  options.release = "kestrova@0.3.1";
  auto guard = start(std::move(options));
  capture_error("with names");
  ASSERT_TRUE(receiver.wait_for_requests(1));
  const auto report = nlohmann::json::parse(receiver.requests()[0].body);
  EXPECT_EQ(report["environment"], "staging");
  EXPECT_EQ(report["release"], "kestrova@0.3.1");
}

// One row of the trouble table. status maps the zero-based index of each incoming request to the
// HTTP status the receiver answers with.
struct Trouble {
  const char* name;
  std::function<int(std::size_t)> status;  // empty: nothing listens
  std::size_t requests;                    // what the receiver sees in the first run
  bool kept;                               // the report waits in the spool for a later start
};
void PrintTo(const Trouble& trouble, std::ostream* out) {
  *out << trouble.name;
}

class ServiceTrouble : public Delivery, public ::testing::WithParamInterface<Trouble> {};

TEST_P(ServiceTrouble, LosesNoReportWithinTheRetryBound) {
  const Trouble& trouble = GetParam();
  {
    std::optional<HttpsReceiver> receiver;
    // Without a status function no receiver is started, and the client connects to a closed
    // address.
    if (trouble.status) receiver.emplace(trouble.status);
    auto guard = start(receiver ? receiver->address() : testing::closed_address());
    capture_error("while the service is in trouble");
    // flush must succeed even when every attempt failed. A report that was not delivered stays on
    // disk.
    ASSERT_TRUE(flush(20s));
    if (receiver) {
      EXPECT_EQ(receiver->requests().size(), trouble.requests);
    }
    EXPECT_EQ(spool_files(spool()).size(), trouble.kept ? 1u : 0u);
  }
  // The next start sends what was kept, once.
  HttpsReceiver healthy;
  // A new client on the same spool picks up the kept report and sends it.
  auto guard = start(healthy.address());
  ASSERT_TRUE(flush(20s));
  EXPECT_EQ(healthy.requests().size(), trouble.kept ? 1u : 0u);
  if (trouble.kept) {
    EXPECT_EQ(messages(healthy.requests()), (std::multiset<std::string>{"while the service is in trouble"}));
  }
  EXPECT_TRUE(spool_files(spool()).empty());
}

// With three attempts: down sends nothing and keeps the report; always500 uses all three attempts
// and keeps it; 500Twice succeeds on the third request; rateLimitedOnce succeeds on the second;
// refused stops after its one 400 and deletes the report.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceTrouble,
    ::testing::Values(Trouble{"down", {}, 0, true},
                      Trouble{"always500", [](std::size_t) { return 500; }, 3, true},
                      Trouble{"500Twice", [](std::size_t n) { return n < 2 ? 500 : 200; }, 3, false},
                      Trouble{"rateLimitedOnce", [](std::size_t n) { return n == 0 ? 429 : 202; }, 2, false},
                      // A report that the service refuses for good is not sent again and again.
                      Trouble{"refused", [](std::size_t) { return 400; }, 1, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Delivery, AServiceThatNeverAnswersBlocksNoCaptureAndNoShutdown) {
  {
    // A status of 0 makes this receiver take requests without ever answering.
    HttpsReceiver stalled([](std::size_t) { return 0; });
    Options options = options_for(stalled.address());
    // With a queue of two, five captures overflow the queue, yet the spool check below still
    // expects all five files.
    options.queue_limit = 2;
    auto guard = start(options);
    for (int i = 0; i < 5; ++i) capture_error("report " + std::to_string(i));
    ASSERT_TRUE(stalled.wait_for_requests(1));
    // While the transfer hangs, flush returns false once its 100 ms are up instead of waiting
    // longer.
    EXPECT_FALSE(flush(100ms));
    EXPECT_EQ(spool_files(spool()).size(), 5u) << "every report is kept, queued or not";
  }  // dropping the guard abandons the transfer that hangs
  // The next client sends all five spooled reports, including the ones that never fit in the
  // queue.
  HttpsReceiver healthy;
  auto guard = start(healthy.address());
  ASSERT_TRUE(flush(20s));
  EXPECT_EQ(messages(healthy.requests()),
            (std::multiset<std::string>{"report 0", "report 1", "report 2", "report 3", "report 4"}));
}

TEST_F(Delivery, TheServiceMustProveItsNameWithACertificateTheClientTrusts) {
  HttpsReceiver receiver;
  Options system_store_only = options_for(receiver.address());
  // An empty CA file leaves only the system trust store, which does not trust the test CA.
  system_store_only.trusted_ca_file.clear();
  Options wrong_name = options_for(receiver.address());
  for (auto [options, endpoint] :
       {std::pair{system_store_only, std::string(kEndpoint)},
        std::pair{wrong_name, std::string("https://0123456789abcdef0123456789abcdef@"
                                          "other.kestrova.test/42")}}) {
    // One attempt each, so a failed handshake is not retried before flush.
    options.attempts = 1;
    auto guard = init(endpoint, options);
    ASSERT_TRUE(guard);
    capture_error("to an impostor");
    ASSERT_TRUE(flush(20s));
    EXPECT_TRUE(receiver.requests().empty());
  }
  // Each failed handshake leaves its report in the spool, two in all.
  EXPECT_EQ(spool_files(spool()).size(), 2u);
}

// Counts the lines of `text` that start with `prefix`.
std::size_t lines_starting(const std::string& text, std::string_view prefix) {
  std::istringstream lines(text);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) ++count;
  return count;
}

// Files of other programs, and a link named like a report, that the spool directory may hold.
struct ForeignFiles {
  // A report-like file outside the spool, which the symlink points to.
  std::filesystem::path outside;
  std::vector<std::pair<std::filesystem::path, std::string>> files;

  ForeignFiles(const std::filesystem::path& spool, const std::filesystem::path& elsewhere)
      : outside(elsewhere) {
    std::filesystem::create_directories(spool);
    std::ofstream(outside) << R"({"message":"outside"})";
    // notes.txt is 1 MiB, far above the 12 KiB limit used below. The .json.bak name and other.json
    // look like reports but must be left alone.
    files = {{spool / "notes.txt", std::string(1 << 20, 'n')},
             {spool / "other.json", R"({"message":"not ours"})"},
             {spool / "00000000000000000001-1-0.json.bak", R"({"message":"a copy"})"}};
    for (const auto& [path, content] : files) std::ofstream(path) << content;
    // The link has the exact shape of a report name, so the spool must neither follow it nor
    // delete it.
    std::filesystem::create_symlink(outside, spool / "00000000000000000002-1-0.json");
  }

  void expect_untouched(const std::filesystem::path& spool) const {
    for (const auto& [path, content] : files) EXPECT_EQ(testing::read_file(path), content) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(spool / "00000000000000000002-1-0.json"));
    EXPECT_EQ(testing::read_file(outside), R"({"message":"outside"})");
  }
};

// Keeps only files the client wrote: a name ending in .json that is not the symlink and not
// other.json. The .bak copy fails the suffix test.
bool is_own_report(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return name.ends_with(".json") && !std::filesystem::is_symlink(file) && name != "other.json";
}

TEST_F(Delivery, AFullSpoolDropsItsOldestReportsAndNothingElse) {
  const ForeignFiles foreign(spool(), spool().parent_path() / "outside.json");
  Options options = options_for(testing::closed_address());
  options.attempts = 1;
  // One attempt against a closed address keeps every report on disk, so only the 12 KiB limit
  // removes any.
  options.spool_limit_bytes = 12 * 1024;
  ::testing::internal::CaptureStderr();
  {
    auto guard = start(options);
    constexpr int kReports = 30;
    for (int i = 0; i < kReports; ++i) capture_error("report " + std::to_string(i));
    ASSERT_TRUE(flush(20s));

    std::uintmax_t total = 0;
    std::vector<int> kept;
    for (const auto& file : spool_files(spool())) {
      if (!is_own_report(file)) continue;
      total += std::filesystem::file_size(file);
      const auto message = nlohmann::json::parse(testing::read_file(file))["message"].get<std::string>();
      // Recovers the number i from the message "report i".
      kept.push_back(std::stoi(message.substr(std::string_view("report ").size())));
    }
    EXPECT_LE(total, options.spool_limit_bytes);
    ASSERT_GE(kept.size(), 2u);
    ASSERT_LT(kept.size(), static_cast<std::size_t>(kReports));
    // What is left is the newest, in order.
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(kept[i], kReports - static_cast<int>(kept.size()) + static_cast<int>(i));
    // Each dropped report says so.
    EXPECT_EQ(lines_starting(::testing::internal::GetCapturedStderr(),
                             "Dropped the crash report " + spool().string()),
              kReports - kept.size());
  }
  foreign.expect_untouched(spool());
}

// A page that sends invalid completion reports in a loop: each is a failed task of the same kind.
TEST_F(Delivery, RepeatedFailuresAreCountedNotCopiedAndNeverEvictAFatalReport) {
  Options options = options_for(testing::closed_address());
  options.attempts = 1;
  options.spool_limit_bytes = 32 * 1024;
  ::testing::internal::CaptureStderr();
  auto guard = start(options);
  // The fatal report is captured first, so it is the oldest file when the 40 large failures push
  // the spool past its limit.
  capture_fatal("fatal signal SIGSEGV (segmentation fault)");
  // Failures of other kinds, more than the spool holds.
  for (int i = 0; i < 40; ++i) capture_error("failure " + std::to_string(i) + ": " + std::string(2048, 'x'));
  constexpr int kInvalidTasks = 10'000;
  {
    Runtime runtime(2);
    // The latch makes the test wait until every task has started and is about to throw, so all
    // 10,000 failures happen before the runtime shuts down.
    std::latch started(kInvalidTasks);
    for (int i = 0; i < kInvalidTasks; ++i) {
      runtime.spawn([&started] {
        started.count_down();
        throw std::invalid_argument("invalid task completed!");
      });
    }
    started.wait();
  }  // the workers finish the failures in hand
  ASSERT_TRUE(flush(20s));
  (void)::testing::internal::GetCapturedStderr();

  std::vector<std::uint64_t> repeats;
  std::size_t fatal = 0;
  std::uintmax_t total = 0;
  for (const auto& file : spool_files(spool())) {
    total += std::filesystem::file_size(file);
    const auto report = nlohmann::json::parse(testing::read_file(file));
    if (report["level"] == "fatal") ++fatal;
    // A report without a count field stands for a single occurrence.
    if (report["message"] == "invalid task completed!") repeats.push_back(report.value("count", 1u));
  }
  EXPECT_EQ(fatal, 1u) << "the fatal report was evicted";
  // Repeats of one failure are written only at counts 1, 10, 100, 1000 and 10,000, so 10,000
  // identical failures leave five reports instead of 10,000.
  EXPECT_EQ(repeats, (std::vector<std::uint64_t>{1, 10, 100, 1000, 10'000}));
  EXPECT_LE(total, options.spool_limit_bytes);
}

TEST_F(Delivery, AProcessReportsFailuresOfABoundedNumberOfKinds) {
  Options options = options_for(testing::closed_address());
  options.attempts = 1;
  ::testing::internal::CaptureStderr();
  auto guard = start(options);
  for (int i = 0; i < 100; ++i) capture_error("failure " + std::to_string(i));
  ASSERT_TRUE(flush(20s));
  EXPECT_EQ(lines_starting(::testing::internal::GetCapturedStderr(),
                           "Dropped a crash report: this process has reported failures of too many kinds"),
            1u);
  // 100 distinct failures leave 64 spool files and one line about the drop, so each further kind
  // is dropped without another line.
  EXPECT_EQ(spool_files(spool()).size(), 64u);
}

TEST_F(Delivery, SpooledFilesThatAreNoReportAreSetAsideNotSent) {
  std::filesystem::create_directories(spool());
  // The first four have report names but unusable content: empty, not JSON, a message that is not
  // valid UTF-8, and an array instead of an object. The fifth is a valid report.
  const std::pair<std::string, std::string> spooled[] = {
      {"00000000000000000001-1-0.json", ""},
      {"00000000000000000001-1-1.json", "not json"},
      {"00000000000000000001-1-2.json", "{\"message\":\"\xff\"}"},
      {"00000000000000000001-1-3.json", "[1]"},
      {"00000000000000000001-1-4.json", R"({"message":"waiting"})"},
  };
  for (const auto& [name, content] : spooled) std::ofstream(spool() / name) << content;

  HttpsReceiver receiver;
  ::testing::internal::CaptureStderr();
  {
    auto guard = start(receiver.address());
    ASSERT_TRUE(flush(20s));
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages(receiver.requests()), (std::multiset<std::string>{"waiting"}));
  EXPECT_EQ(lines_starting(said, "Set aside the crash report "), 4u) << said;
  std::vector<std::filesystem::path> set_aside;
  for (const auto& [name, content] : std::span(spooled).first(4)) {
    // Each unusable file is renamed with an .unreadable suffix and its bytes are kept as they
    // were.
    EXPECT_EQ(testing::read_file(spool() / (name + ".unreadable")), content);
    set_aside.push_back(spool() / (name + ".unreadable"));
  }
  // After delivery only the four renamed files remain; the sent report is gone.
  EXPECT_EQ(spool_files(spool()), set_aside) << "kept for a person, and the delivered report gone";
}

// A report that cannot be spooled (the disk is full; here the spool has gone) is sent from memory, and
// one that is lost says so.
struct Unspooled {
  const char* name;
  // capture_error or capture_fatal, so both levels are tested.
  void (*capture)(std::string_view);
  bool reachable;
};
void PrintTo(const Unspooled& unspooled, std::ostream* out) {
  *out << unspooled.name;
}

class UnspooledReport : public Delivery, public ::testing::WithParamInterface<Unspooled> {};

TEST_P(UnspooledReport, IsSentFromMemoryOrSaysItIsLost) {
  const Unspooled& unspooled = GetParam();
  std::optional<HttpsReceiver> receiver;
  if (unspooled.reachable) receiver.emplace();
  Options options = options_for(receiver ? receiver->address() : testing::closed_address());
  options.attempts = 1;
  ::testing::internal::CaptureStderr();
  {
    auto guard = start(options);
    // Removing the spool after the client has started makes writing the report fail.
    std::filesystem::remove_all(spool());
    unspooled.capture("while the disk is full");
    ASSERT_TRUE(flush(20s));
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (receiver) {
    EXPECT_EQ(messages(receiver->requests()), (std::multiset<std::string>{"while the disk is full"}));
    // A report sent from memory prints nothing.
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(said,
              "Dropped a crash report that could not be spooled: the crash-report service could not be "
              "reached\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UnspooledReport,
                         ::testing::Values(Unspooled{"errorSent", capture_error, true},
                                           Unspooled{"fatalSent", capture_fatal, true},
                                           Unspooled{"errorLost", capture_error, false},
                                           Unspooled{"fatalLost", capture_fatal, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Delivery, TheSpoolIsPrivateToTheUser) {
  auto guard = start(testing::closed_address());
  capture_error("private");
  struct stat status {};
  ASSERT_EQ(::stat(spool().c_str(), &status), 0);
  // The spool directory is 0700, as is its parent that start created, and each report file is
  // 0600.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(spool().parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u) << "missing parents are made private too";
  const auto files = spool_files(spool());
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ClientDefaults, ComeFromTheClientsOwnVariables) {
  struct Variables {
    const char* environment;
    const char* release;
    std::string expected_environment;
    std::optional<std::string> expected_release;
  };
  for (const auto& v : {Variables{nullptr, nullptr, "production", std::nullopt},
                        Variables{"", "", "production", std::nullopt},
                        Variables{"staging", "kestrova@0.3.1", "staging", "kestrova@0.3.1"}}) {
    // Each variable is either set or unset. The empty row expects the same defaults as the unset
    // row, so an empty value counts as unset.
    for (const auto& [name, value] :
         {std::pair{kEnvironmentVariable, v.environment}, std::pair{kReleaseVariable, v.release}}) {
      if (value != nullptr) {
        ::setenv(std::string(name).c_str(), value, 1);
      } else {
        ::unsetenv(std::string(name).c_str());
      }
    }
    const Options options = Options::from_environment();
    EXPECT_EQ(options.environment, v.expected_environment);
    EXPECT_EQ(options.release, v.expected_release);
  }
  ::unsetenv(std::string(kEnvironmentVariable).c_str());
  ::unsetenv(std::string(kReleaseVariable).c_str());
}

TEST(ClientDefaults, TheSpoolLivesInTheUsersCache) {
  // The program's own file name becomes the directory under the cache.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::string saved_xdg = xdg != nullptr ? xdg : "";
  ::setenv("XDG_CACHE_HOME", "/cache/of/user", 1);
  EXPECT_EQ(Options::from_environment().spool_dir,
            std::filesystem::path("/cache/of/user") / program / "crash-reports");
  ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(Options::from_environment().spool_dir,
              std::filesystem::path(home) / ".cache" / program / "crash-reports");
  }
  // Restores the value this process had before the test, or its absence.
  if (xdg != nullptr) {
    ::setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace veyra::crash
