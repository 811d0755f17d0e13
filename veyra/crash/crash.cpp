#include "veyra/crash/crash.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "veyra/crash/fatal_handlers.hpp"
#include "veyra/crash/report.hpp"
#include "veyra/crash/sender.hpp"
#include "veyra/crash/spool.hpp"
#include "veyra/crash/stack.hpp"

namespace veyra::crash {
namespace {

bool is_lower_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}
// Letters, digits, hyphens and dots: the host goes into the store address as it is.
bool is_host_name(std::string_view s) {
  return !s.empty() && s.front() != '.' && s.back() != '.' && std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

std::string_view variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

// A process that meets the same failure again and again (a page that sends an invalid completion
// report in a loop) reports it at its 1st, 10th, 100th, ... time, with the count so far, so that the
// copies cannot crowd the spool; and it reports failures of a bounded number of kinds.
class Repeats {
 public:
  // The count to report this time; 0 when this time is only counted.
  std::uint64_t count(std::string_view message) {
    std::lock_guard lock(mutex_);
    const std::string kind(message.substr(0, kMaxMessageBytes));
    auto found = seen_.find(kind);
    if (found == seen_.end()) {
      if (seen_.size() >= kMaxKinds) {
        if (!told_) tell_dropped("a crash report", "this process has reported failures of too many kinds");
        told_ = true;
        return 0;
      }
      found = seen_.emplace(kind, 0).first;
    }
    const std::uint64_t count = ++found->second;
    std::uint64_t step = 1;
    while (step <= count / 10) step *= 10;
    return count == step ? count : 0;
  }

 private:
  static constexpr std::size_t kMaxKinds = 64;
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint64_t> seen_;
  bool told_ = false;
};

struct Client {
  std::string context;  // see format_context
  std::string home;     // see home_directory_of
  std::optional<Spool> spool;
  std::unique_ptr<Sender> sender;
  Repeats repeats;  // of the failures the process survives
};

std::mutex g_mutex;
std::shared_ptr<Client> g_client;

std::shared_ptr<Client> running_client() {
  std::lock_guard lock(g_mutex);
  return g_client;
}

// Runs on the failing thread, so that the trace and the thread's name are the failure's.
std::string make_report(const Client& client, std::string_view level, std::string_view message,
                        std::uint64_t count = 1) {
  constexpr std::size_t kOwnFrames = 2;  // make_report and the capture function
  std::uintptr_t stack[kMaxFrames];
  char thread_buffer[kMaxThreadNameBytes];
  ReportFields fields;
  fields.level = level;
  fields.message = message;
  fields.count = count;
  fields.thread = current_thread_name(thread_buffer);
  fields.context = client.context;
  fields.stack = {stack, capture_stack(stack, kOwnFrames)};
  fields.resolve = resolve_anywhere;
  fields.home = client.home;
  (void)clock_gettime(CLOCK_REALTIME, &fields.time);

  std::string text(kReportCapacity, '\0');
  TextBuffer out(text.data(), text.size());
  if (!write_report(out, fields)) return {};
  text.resize(out.size());
  return text;
}

// How long a process that is about to end waits for a report that could not be spooled.
constexpr std::chrono::seconds kFatalSendTimeout{5};

}  // namespace

Result<Dsn> Dsn::parse(std::string_view endpoint) {
  auto refuse = [](std::string_view why) { return fail("invalid value for DSN: " + std::string(why)); };
  constexpr std::string_view scheme = "https://";
  if (!endpoint.starts_with(scheme)) return refuse("the scheme must be https");
  std::string_view rest = endpoint.substr(scheme.size());
  const auto at = rest.find('@');
  if (at == std::string_view::npos || at == 0) return refuse("missing public key");
  Dsn dsn;
  dsn.public_key = std::string(rest.substr(0, at));
  if (dsn.public_key.size() != 32 || !is_lower_hex(dsn.public_key))
    return refuse("the public key must be 32 lower-case hexadecimal digits");
  rest = rest.substr(at + 1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return refuse("missing project id");
  dsn.host = std::string(rest.substr(0, slash));
  if (dsn.host.empty()) return refuse("missing host");
  if (dsn.host.find(':') != std::string::npos) return refuse("the address must not name a port");
  if (!is_host_name(dsn.host)) return refuse("the host must be a host name");
  dsn.project_id = std::string(rest.substr(slash + 1));
  if (dsn.project_id.find_first_of("/?#") != std::string::npos)
    return refuse("the path must be the project id alone");
  if (!is_digits(dsn.project_id)) return refuse("the project id must be a decimal number");
  return dsn;
}

std::string Dsn::store_url() const {
  return "https://" + host + "/api/" + project_id + "/store/";
}

Options Options::from_environment() {
  Options options;
  if (const auto environment = variable(kEnvironmentVariable); !environment.empty())
    options.environment = std::string(environment);
  if (const auto release = variable(kReleaseVariable); !release.empty())
    options.release = std::string(release);

  std::filesystem::path cache = variable("XDG_CACHE_HOME");
  if (!cache.is_absolute()) {
    const std::filesystem::path home = variable("HOME");
    cache = home.is_absolute() ? home / ".cache" : std::filesystem::path();
  }
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  if (program.empty()) program = "veyra";
  if (!cache.empty()) options.spool_dir = cache / program / "crash-reports";
  return options;
}

Guard::~Guard() {
  if (!active_) return;
  std::shared_ptr<Client> client;
  {
    std::lock_guard lock(g_mutex);
    client = std::move(g_client);
  }
  remove_fatal_handlers();
}

Result<Guard> init(std::string_view endpoint) {
  return init(endpoint, Options::from_environment());
}

Result<Guard> init(std::string_view endpoint, Options options) {
  auto dsn = Dsn::parse(endpoint);
  if (!dsn) return std::unexpected(dsn.error());

  std::lock_guard lock(g_mutex);
  if (g_client) return fail("the crash-report client is already running");

  auto client = std::make_shared<Client>();
  std::string context(kContextCapacity, '\0');
  TextBuffer context_text(context.data(), context.size());
  const std::string release_text = options.release.value_or("");
  const std::string_view release = release_text;
  format_context(context_text, options.environment, options.release ? &release : nullptr);
  context.resize(context_text.size());
  client->context = std::move(context);
  client->home = std::string(home_directory_of(variable("HOME")));

  // Without a spool the client still sends what it captures; it only cannot keep it.
  if (!options.spool_dir.empty()) {
    if (auto spool = Spool::open(options.spool_dir, options.spool_limit_bytes))
      client->spool.emplace(std::move(*spool));
  }
  client->sender = std::make_unique<Sender>(
      Transport(*dsn, {options.trusted_ca_file, options.connect_to}),
      RetryPolicy{std::max(options.attempts, 1), options.first_retry_delay}, options.queue_limit);
  // What earlier runs left behind goes first; whatever does not fit the queue waits for a later start.
  const std::optional<Spool>& spool = client->spool;
  if (spool) {
    for (auto& file : spool->pending())
      if (!client->sender->enqueue({std::move(file), {}})) break;
  }

  install_fatal_handlers(spool ? spool->directory_fd() : -1, client->context, client->home);
  g_client = std::move(client);
  return Guard();
}

namespace {

// The report in the spool, or else in memory (a full disk): then it is lost if the process ends before
// it has been sent. Says so when it is in neither.
void queue_report(const Client& client, std::string report) {
  PendingReport pending;
  if (client.spool) {
    if (auto stored = client.spool->store(report)) pending.file = std::move(*stored);
  }
  const bool spooled = !pending.file.empty();
  if (!spooled) pending.text = std::move(report);
  // A full queue leaves a spooled report in the spool for a later start.
  if (!client.sender->enqueue(std::move(pending)) && !spooled)
    tell_dropped(kUnspooledReport, "too many reports wait to be sent");
}

}  // namespace

void capture_error(std::string_view message) {
  const auto client = running_client();
  if (!client) return;
  const std::uint64_t count = client->repeats.count(message);
  if (count == 0) return;
  std::string report = make_report(*client, "error", message, count);
  if (!report.empty()) queue_report(*client, std::move(report));
}

void capture_fatal(std::string_view message) {
  mark_fatal_reported();
  const auto client = running_client();
  if (!client) return;
  const std::string report = make_report(*client, "fatal", message);
  if (report.empty()) return;
  // The process is about to end: the report waits in the spool for the next start. One that cannot
  // be spooled is sent now, for as long as the process may wait.
  if (const auto& spool = client->spool; spool && spool->store(report)) return;
  if (!client->sender->enqueue({{}, report})) {
    tell_dropped(kUnspooledReport, "too many reports wait to be sent");
  } else if (!client->sender->flush(kFatalSendTimeout)) {
    tell_dropped(kUnspooledReport, "it was not sent before the process ended");
  }
}

bool flush(std::chrono::milliseconds timeout) {
  const auto client = running_client();
  return !client || client->sender->flush(timeout);
}

void name_current_thread(std::string_view name) {
  remember_thread_name(name);
  prepare_thread_for_fatal_signals();
}

}  // namespace veyra::crash
