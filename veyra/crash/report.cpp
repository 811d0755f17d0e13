/*
 * Builds crash-report text in a caller's fixed buffer without allocating. TextBuffer appends
 * either fit whole or write nothing. append_json_string escapes text, replaces invalid UTF-8 and
 * writes the home directory as "~". write_report chains the event id, UTC timestamp, message,
 * thread name, a context formatted once by format_context, and the frames from the resolver, and
 * keeps room for the closing brackets so a long stack cannot lose the report. remember_thread_name
 * stores a name per thread, and current_thread_name later reads it back without calling any
 * library function that might lock.
 */
#include "veyra/crash/report.hpp"

#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace veyra::crash {
namespace {

// Indexed by a nibble value from 0 to 15; the string's terminating NUL is never read.
constexpr char kHexDigits[] = "0123456789abcdef";

// Trivially destructible, so reading it from a signal handler is plain memory access.
thread_local char t_thread_name[kMaxThreadNameBytes];

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
  // Reads s[0] without a size check, so callers must pass a non-empty view; append_json_string
  // only passes the unconsumed rest, which holds at least one byte.
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  // low and high bound only the second byte; the third and fourth are always checked against
  // 0x80–0xBF, and leads 0xC0, 0xC1 and above 0xF4 fall to the final branch.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the view counts as invalid, so the caller replaces its lead
  // byte.
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Example: E0 80 80 has second byte 0x80 below low 0xA0 and is rejected as overlong; ED A0 80
    // has 0xA0 above high 0x9F and is rejected.
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Whether `text` starts with the home directory `home`, as a whole: the next character does not go on
// with a file name. "/home/ann" is at the start of "/home/ann/x" and "/home/ann: ...", not of
// "/home/anna".
bool is_home_at_start(std::string_view text, std::string_view home) {
  // An empty home never matches, so the default argument of append_json_string turns substitution
  // off.
  if (home.empty() || !text.starts_with(home)) return false;
  if (text.size() == home.size()) return true;
  // Letters, digits, '_', '-' and any byte of 0x80 or more continue a name; '/', ':', a space and
  // other ASCII punctuation end it.
  const auto next = static_cast<unsigned char>(text[home.size()]);
  const bool goes_on = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                       (next >= '0' && next <= '9') || next == '_' || next == '-' || next >= 0x80;
  return !goes_on;
}

// Writes 16 bytes as 32 lower-case hex digits in quotes; in the fallback the first 8 bytes are the
// realtime nanoseconds and the last 8 the pid, both in native byte order.
bool append_event_id(TextBuffer& out) {
  unsigned char bytes[16] = {};
  // GRND_NONBLOCK keeps a signal handler from blocking before the pool is ready; a short read also
  // takes the fallback, which overwrites every byte.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: time and process still make the identifier unique enough for deduplication.
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    const auto seed =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    const auto pid = static_cast<std::uint64_t>(getpid());
    std::memcpy(bytes, &seed, sizeof seed);
    std::memcpy(bytes + sizeof seed, &pid, sizeof pid);
  }
  char text[32];
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  // text has no NUL, so it is passed with its explicit length.
  return out.append("\"") && out.append({text, sizeof text}) && out.append("\"");
}

bool append_frame(TextBuffer& out, std::uintptr_t address, ResolveFrame resolve, std::string_view home) {
  // Without a resolver, or when it finds no module, only the address member is written.
  const Frame frame = resolve != nullptr ? resolve(address) : Frame{address, {}, 0};
  bool ok = out.append("{\"address\":\"") && out.append_hex(frame.address) && out.append("\"");
  if (ok && !frame.module.empty()) {
    ok = out.append(",\"module\":") && out.append_json_string(frame.module, 1024, home) &&
         out.append(",\"offset\":\"") && out.append_hex(frame.offset) && out.append("\"");
  }
  return ok && out.append("}");
}

}  // namespace

bool TextBuffer::append(std::string_view text) {
  // The first test keeps the subtraction from wrapping when held_ exceeds the free space: with
  // capacity 10, size 9 and held 2, size plus held is 11, so nothing fits.
  if (size_ + held_ > capacity_ || capacity_ - held_ - size_ < text.size()) return false;
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
  return true;
}

bool TextBuffer::append_json_string(std::string_view text, std::size_t limit, std::string_view home) {
  // Any failure rewinds to start, before the opening quote, so the buffer never keeps half a
  // string.
  const std::size_t start = size_;
  auto undo = [&] {
    size_ = start;
    return false;
  };
  if (!append("\"")) return undo();
  // A home directory that the limit would cut is still written whole as "~".
  std::size_t taken = 0;
  // limit counts input bytes, not output; one control byte can become six output bytes.
  while (taken < text.size() && taken < limit) {
    const std::string_view rest = text.substr(taken);
    const auto c = static_cast<unsigned char>(rest[0]);
    bool ok = true;
    std::size_t used = 1;
    // Checked before the other cases: the home is matched even when it reaches past the limit,
    // since used jumps by its whole size and the loop then ends.
    if (is_home_at_start(rest, home)) {
      used = home.size();
      ok = append("~");
    } else if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(c)};
      ok = append({escaped, 2});
    } else if (c == '\n') {
      ok = append("\\n");
    } else if (c == '\r') {
      ok = append("\\r");
    } else if (c == '\t') {
      ok = append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      const char escaped[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
      ok = append({escaped, 6});
    } else if (c < 0x80) {
      ok = append(rest.substr(0, 1));
    } else if (const std::size_t length = utf8_sequence_length(rest);
               length != 0 && taken + length <= limit) {
      used = length;
      ok = append(rest.substr(0, length));
    } else {
      ok = append("\\ufffd");
    }
    if (!ok) return undo();
    taken += used;
  }
  if (!append("\"")) return undo();
  return true;
}

bool TextBuffer::append_decimal(std::uint64_t value, int min_digits) {
  // 20 digits hold the largest uint64_t. Digits are collected least significant first and reversed
  // afterwards: value 7 with min_digits 3 gives "700", which becomes "007".
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 20);
  while (count < min_digits && count < 20) digits[count++] = '0';
  char text[20];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  return append({text, static_cast<std::size_t>(count)});
}

bool TextBuffer::append_hex(std::uintptr_t value) {
  // No padding: 0 becomes "0x0" and 31 becomes "0x1f".
  char digits[2 * sizeof value];
  std::size_t count = 0;
  do {
    digits[count++] = kHexDigits[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  char text[2 + 2 * sizeof value] = {'0', 'x'};
  for (std::size_t i = 0; i < count; ++i) text[2 + i] = digits[count - 1 - i];
  return append({text, 2 + count});
}

bool append_utc_time(TextBuffer& out, const timespec& time) {
  // Days to a civil date (proleptic Gregorian), after Howard Hinnant's algorithm; gmtime_r is not
  // async-signal-safe.
  const std::int64_t seconds = time.tv_sec;
  // C++ division truncates toward zero, so a negative time is corrected to a floor: tv_sec -1
  // gives days 0 and rest -1, which becomes days -1 and rest 86399, written 23:59:59.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  // The era is divided with a floor for negative day counts as well.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // A year below zero is refused rather than written, since put casts it to unsigned.
  if (year < 0) return false;
  auto put = [&](std::int64_t value, int digits) {
    return out.append_decimal(static_cast<std::uint64_t>(value), digits);
  };
  // The year has at least four digits and more when it needs them; milliseconds are truncated from
  // tv_nsec, not rounded.
  return put(year, 4) && out.append("-") && put(month, 2) && out.append("-") && put(day, 2) &&
         out.append("T") && put(rest / 3600, 2) && out.append(":") && put(rest / 60 % 60, 2) &&
         out.append(":") && put(rest % 60, 2) && out.append(".") && put(time.tv_nsec / 1000000, 3) &&
         out.append("Z");
}

bool append_report_name(TextBuffer& out, const timespec& time, std::uint64_t pid, std::uint64_t sequence) {
  // The nanosecond count is padded to 20 digits so names compare as text in time order; the pid
  // and the sequence are not padded.
  const std::uint64_t ns =
      static_cast<std::uint64_t>(time.tv_sec) * 1000000000u + static_cast<std::uint64_t>(time.tv_nsec);
  return out.append_decimal(ns, 20) && out.append("-") && out.append_decimal(pid) && out.append("-") &&
         out.append_decimal(sequence) && out.append(kReportSuffix);
}

bool format_context(TextBuffer& out, std::string_view environment, const std::string_view* release) {
  bool ok = out.append("\"environment\":") && out.append_json_string(environment, 256);
  if (ok && release != nullptr) ok = out.append(",\"release\":") && out.append_json_string(*release, 256);
  utsname system{};
  // When uname fails, the os member is left out and the context still succeeds.
  if (ok && uname(&system) == 0) {
    // The host name stays out: it says who the user is.
    ok = out.append(",\"os\":{\"name\":") && out.append_json_string(system.sysname, 256) &&
         out.append(",\"version\":") && out.append_json_string(system.release, 256) &&
         out.append(",\"build\":") && out.append_json_string(system.version, 256) &&
         out.append(",\"machine\":") && out.append_json_string(system.machine, 256) && out.append("}");
  }
  return ok;
}

std::string_view home_directory_of(std::string_view home_variable) {
  while (home_variable.size() > 1 && home_variable.back() == '/') home_variable.remove_suffix(1);
  if (!home_variable.starts_with('/') || home_variable.size() < 2) return {};
  return home_variable;
}

bool write_report(TextBuffer& out, const ReportFields& fields) {
  // The count member appears only when count is above 1. The context is appended raw because
  // format_context has already written it as JSON members.
  bool ok = out.append("{\"event_id\":") && append_event_id(out) && out.append(",\"timestamp\":\"") &&
            append_utc_time(out, fields.time) && out.append("\",\"level\":") &&
            out.append_json_string(fields.level) && out.append(",\"platform\":\"native\",\"message\":") &&
            out.append_json_string(fields.message, kMaxMessageBytes, fields.home) &&
            (fields.count <= 1 || (out.append(",\"count\":") && out.append_decimal(fields.count))) &&
            out.append(",\"thread\":") && out.append_json_string(fields.thread, kMaxThreadNameBytes) &&
            out.append(",") && out.append(fields.context) && out.append(",\"stacktrace\":[");
  if (!ok) return false;
  // Frames that do not fit are left out rather than losing the report; the closing "]}" stays free.
  out.hold_back(2);
  const auto stack = fields.stack.first(fields.stack.size() < kMaxFrames ? fields.stack.size() : kMaxFrames);
  for (std::size_t i = 0; i < stack.size(); ++i) {
    // mark lets a frame that did not fit, together with its comma, be cut away, so the array stays
    // valid JSON; the frames after it are dropped too.
    const std::size_t mark = out.size();
    if ((i != 0 && !out.append(",")) || !append_frame(out, stack[i], fields.resolve, fields.home)) {
      out.truncate(mark);
      break;
    }
  }
  // The reservation is released only now, so the closing append can use those two bytes.
  out.hold_back(0);
  return out.append("]}");
}

std::string_view current_thread_name(char (&buffer)[kMaxThreadNameBytes]) {
  // The thread-local buffer is zero at the start of each thread, so an unnamed thread reads length
  // 0 here.
  std::size_t length = ::strnlen(t_thread_name, sizeof t_thread_name);
  if (length != 0) {
    std::memcpy(buffer, t_thread_name, length);
    return {buffer, length};
  }
  // The first thread's id equals the process id.
  if (syscall(SYS_gettid) == getpid()) return "main";
  // PR_GET_NAME writes at most 16 bytes, its NUL included.
  char system_name[16] = {};
  if (prctl(PR_GET_NAME, system_name) != 0 || system_name[0] == '\0') return "unnamed";
  length = ::strnlen(system_name, sizeof system_name);
  std::memcpy(buffer, system_name, length);
  return {buffer, length};
}

void remember_thread_name(std::string_view name) {
  // Keeps at most 63 bytes so the terminating NUL always fits.
  const std::size_t length = name.size() < sizeof t_thread_name - 1 ? name.size() : sizeof t_thread_name - 1;
  std::memcpy(t_thread_name, name.data(), length);
  t_thread_name[length] = '\0';
}

}  // namespace veyra::crash
