#pragma once
// A report as text. Everything here is async-signal-safe: it allocates nothing and calls only
// signal-safe system functions, because the fatal-signal handler writes its report with it too.
//
// A report is one JSON object:
//   {"event_id":"<32 hex>","timestamp":"2024-05-01T12:00:00.123Z","level":"error"|"fatal",
//    "platform":"native","message":"...","count":<n> (only above 1),"thread":"...",
//    "environment":"...","release":"..." (only when set),"os":{"name","version","build","machine"},
//    "stacktrace":[{"address":"0x...","module":"/path","offset":"0x..."}, ...]}   innermost first
// It never holds command-line arguments, environment variables or page data, nor the user's home
// directory: paths under it are written "~/...".

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veyra::crash {

inline constexpr std::size_t kMaxMessageBytes = 8 * 1024;
inline constexpr std::size_t kMaxFrames = 64;
inline constexpr std::size_t kMaxThreadNameBytes = 64;
// Enough for the longest context that format_context writes.
inline constexpr std::size_t kContextCapacity = 16 * 1024;
// Enough for the longest message, fully escaped, and every frame.
inline constexpr std::size_t kReportCapacity = 128 * 1024;

// Text in a caller's fixed buffer. An append that does not fit writes nothing and reports false.
class TextBuffer {
 public:
  TextBuffer(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

  bool append(std::string_view text);
  // As a JSON string: quoted, escaped, invalid UTF-8 replaced by U+FFFD, at most `limit` input bytes.
  // Every `home` in it that ends where a file name would (the user's home directory) is written "~".
  bool append_json_string(std::string_view text, std::size_t limit = kMaxMessageBytes,
                          std::string_view home = {});
  bool append_decimal(std::uint64_t value, int min_digits = 1);
  bool append_hex(std::uintptr_t value);  // "0x" and lower-case digits

  // Keeps the last `bytes` of the capacity free until called again with 0.
  void hold_back(std::size_t bytes) { held_ = bytes; }

  std::size_t size() const { return size_; }
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t held_ = 0;
};

// Where a return address lies: the loaded file and the address's offset in it.
struct Frame {
  std::uintptr_t address = 0;
  std::string_view module;  // empty when unknown
  std::uintptr_t offset = 0;
};
using ResolveFrame = Frame (*)(std::uintptr_t address);

struct ReportFields {
  std::string_view level;  // "error" or "fatal"
  std::string_view message;
  // How often this process has met this failure so far, when it is not reported every time.
  std::uint64_t count = 1;
  std::string_view thread;
  // The environment, release and operating-system members, formatted once by format_context.
  std::string_view context;
  std::span<const std::uintptr_t> stack;  // return addresses, innermost first
  ResolveFrame resolve = nullptr;
  // The user's home directory, written "~" in the message and the module paths; empty for none.
  std::string_view home;
  timespec time{};
};

// The home directory as reports leave it out: $HOME without its trailing slashes; empty when that is
// no absolute path below "/".
std::string_view home_directory_of(std::string_view home_variable);

// Writes the whole report; false when it did not fit (the buffer then holds no valid report).
bool write_report(TextBuffer& out, const ReportFields& fields);

// `"environment":"...",["release":"...",]"os":{...}`; the parts of a report that stay the same for
// the life of the process.
bool format_context(TextBuffer& out, std::string_view environment, const std::string_view* release);

// "2024-05-01T12:00:00.123Z"
bool append_utc_time(TextBuffer& out, const timespec& time);

// A spool file name that sorts by capture time: "<20-digit ns since the epoch>-<pid>-<seq>.json".
bool append_report_name(TextBuffer& out, const timespec& time, std::uint64_t pid, std::uint64_t sequence);
inline constexpr std::string_view kReportSuffix = ".json";
inline constexpr std::string_view kPartialSuffix = ".partial";
// Appended to a spooled report that cannot be sent as it is (empty, not JSON, not UTF-8).
inline constexpr std::string_view kSetAsideSuffix = ".unreadable";

// The calling thread's name: the one given to name_current_thread, "main" for the process's first
// thread, else the system's name.
std::string_view current_thread_name(char (&buffer)[kMaxThreadNameBytes]);
void remember_thread_name(std::string_view name);

}  // namespace veyra::crash
