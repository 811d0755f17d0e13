/*
 * Keeps crash reports as files in a private directory. write_report_file writes each one under a
 * ".partial" name and gives it its final name, which sorts by time, only after it is fully written
 * and synced, so a report name never shows half a file. store then trims the spool to its byte
 * limit, dropping reports of survived failures before fatal ones. pending lists the sendable
 * reports oldest first. A sender takes one with ClaimedReport, whose non-blocking exclusive flock
 * lets only one process send it, and then reads, removes or sets it aside. check_report decides
 * whether content may be posted.
 */
#include "veyra/crash/spool.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "veyra/base/lines.hpp"
#include "veyra/crash/report.hpp"

namespace veyra::crash {
namespace {

// Shared by every thread of the process, so two reports written in the same nanosecond still get
// different names.
std::atomic<std::uint64_t> g_sequence{0};

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Loops over short writes and retries EINTR; any other error returns false and leaves errno set.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Result<void> make_private_directories(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    // Creates each prefix in turn with mode 0700, less the umask; a part that already exists is
    // accepted as it is.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(system_error("cannot create", prefix, errno));
  }
  return {};
}

struct SpoolFile {
  std::filesystem::path path;
  std::uintmax_t size;
};

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A name that append_report_name writes: capture time in 20 digits, process id and sequence number.
bool is_report_name(std::string_view name) {
  if (!name.ends_with(kReportSuffix)) return false;
  name.remove_suffix(kReportSuffix.size());
  // 24 is the shortest valid stem: 20 digits, a dash, one pid digit, a dash and one sequence
  // digit.
  if (name.size() < 24 || !is_digits(name.substr(0, 20)) || name[20] != '-') return false;
  name.remove_prefix(21);
  const auto dash = name.find('-');
  return dash != std::string_view::npos && is_digits(name.substr(0, dash)) &&
         is_digits(name.substr(dash + 1));
}

// A report, one being written or one set aside. The names sort by capture time.
bool is_spool_file_name(std::string_view name) {
  // At most one suffix is stripped, so "x.json.partial.unreadable" is not accepted.
  if (name.ends_with(kPartialSuffix))
    name.remove_suffix(kPartialSuffix.size());
  else if (name.ends_with(kSetAsideSuffix))
    name.remove_suffix(kSetAsideSuffix.size());
  return is_report_name(name);
}

// The spool's own files that `accept` takes by name, oldest first; links are never the spool's.
template <typename Accept>
std::vector<SpoolFile> spool_files(const std::filesystem::path& directory, Accept accept) {
  std::vector<SpoolFile> files;
  std::error_code error;
  // With the error_code overload, a directory that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    // is_regular_file follows links, so the is_symlink test is what keeps out a link to a regular
    // file.
    if (!accept(entry.path().filename().string()) || !entry.is_regular_file(error) || entry.is_symlink(error))
      continue;
    const auto size = entry.file_size(error);
    if (!error) files.push_back({entry.path(), size});
  }
  // Sorting by path is oldest first because every accepted name starts with the 20-digit capture
  // time.
  std::ranges::sort(files, {}, &SpoolFile::path);
  return files;
}

// A report says its level at its start (report.hpp); a partial file or one set aside is no report
// that can be sent, and counts as none of a fatal failure.
constexpr std::string_view kFatalLevel = ",\"level\":\"fatal\",";
constexpr std::size_t kLevelWithin = 128;

bool is_fatal_report(std::string_view text) {
  // The surrounding commas make only the level member match, in the place where write_report puts
  // it.
  return text.substr(0, kLevelWithin).find(kFatalLevel) != std::string_view::npos;
}

bool is_fatal_report_file(const std::filesystem::path& file) {
  // Partial and set-aside names fail here, so they always count as droppable.
  if (!is_report_name(file.filename().string())) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char start[kLevelWithin];
  // A single pread of at most kLevelWithin bytes; a short read is still checked.
  const ssize_t got = ::pread(fd, start, sizeof start, 0);
  ::close(fd);
  return got > 0 && is_fatal_report({start, static_cast<std::size_t>(got)});
}

}  // namespace

Result<Spool> Spool::open(std::filesystem::path directory, std::size_t limit_bytes) {
  if (auto made = make_private_directories(directory); !made) return std::unexpected(made.error());
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(system_error("cannot open", directory, errno));
  // A directory left by an earlier run with a looser mode is made private again.
  struct stat status {};
  // A failed fchmod is ignored and the spool is still opened.
  if (::fstat(fd, &status) == 0 && (status.st_mode & 0777) != 0700) ::fchmod(fd, 0700);
  return Spool(std::move(directory), fd, limit_bytes);
}

Spool::Spool(Spool&& other) noexcept
    : directory_(std::move(other.directory_)),
      directory_fd_(other.directory_fd_),
      limit_bytes_(other.limit_bytes_) {
  // The moved-from object gets -1, so only one owner closes the descriptor.
  other.directory_fd_ = -1;
}

Spool::~Spool() {
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

bool write_report_file(int directory_fd, std::string_view report, char* name_out) {
  char name[kReportNameCapacity];
  // The capacity leaves room for ".partial" and a NUL, so both names fit in the same size.
  TextBuffer text(name, sizeof name - 1 - kPartialSuffix.size());
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  if (!append_report_name(text, now, static_cast<std::uint64_t>(getpid()), g_sequence.fetch_add(1)))
    return false;
  const std::size_t final_length = text.size();
  char partial[sizeof name];
  std::memcpy(partial, name, final_length);
  std::memcpy(partial + final_length, kPartialSuffix.data(), kPartialSuffix.size());
  partial[final_length + kPartialSuffix.size()] = '\0';
  name[final_length] = '\0';

  // O_EXCL fails on an existing name instead of overwriting it; O_NOFOLLOW refuses a link.
  const int fd = ::openat(directory_fd, partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // fsync comes before the rename, so the final name only ever points to a complete file.
  const bool written = write_all(fd, report) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::renameat(directory_fd, partial, directory_fd, name) != 0) {
    ::unlinkat(directory_fd, partial, 0);
    return false;
  }
  // name_out receives the final name with its NUL.
  if (name_out != nullptr) std::memcpy(name_out, name, final_length + 1);
  return true;
}

Result<std::filesystem::path> Spool::store(std::string_view report) const {
  char name[kReportNameCapacity];
  if (!write_report_file(directory_fd_, report, name))
    return fail(system_error("cannot write a report in", directory_, errno));
  auto written = directory_ / name;
  // A report of a survived failure that still does not fit after trimming is deleted again, and
  // store fails.
  if (!drop_oldest_over_limit(written, is_fatal_report(report))) {
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    return fail("the spool " + directory_.string() + " is full of reports of fatal failures");
  }
  return written;
}

std::vector<std::filesystem::path> Spool::pending() const {
  std::vector<std::filesystem::path> reports;
  for (auto& file : spool_files(directory_, is_report_name)) reports.push_back(std::move(file.path));
  return reports;
}

// Returns true once the total is within the limit, and always for a fatal addition. Example, limit
// 100: an older 40-byte survived report, a 50-byte fatal one and a new 30-byte report make 120,
// and dropping the 40 leaves 80. If the new report is not fatal and only a 90-byte fatal report is
// there, nothing can go, so the result is false.
bool Spool::drop_oldest_over_limit(const std::filesystem::path& added, bool added_is_fatal) const {
  // Partial files count too: one left by a process that died while writing is dropped in turn.
  const auto files = spool_files(directory_, is_spool_file_name);
  std::uintmax_t total = 0;
  for (const auto& file : files) total += file.size;
  // Reports of failures that a process survived go first, oldest first; a fatal one makes room only
  // for another.
  std::vector<const SpoolFile*> droppable;
  std::vector<const SpoolFile*> fatal;
  for (const auto& file : files) {
    // The new file is never its own victim. Fatal reports are appended after the others, so even a
    // fatal addition removes survived reports first.
    if (file.path != added) (is_fatal_report_file(file.path) ? fatal : droppable).push_back(&file);
  }
  if (added_is_fatal) droppable.insert(droppable.end(), fatal.begin(), fatal.end());
  for (const SpoolFile* file : droppable) {
    if (total <= limit_bytes_) break;
    std::error_code error;
    // A file already gone counts as dropped; one that cannot be removed is skipped, and its size
    // stays in the total.
    if (!std::filesystem::remove(file->path, error) && std::filesystem::exists(file->path, error)) continue;
    total -= file->size;
    tell_dropped("the crash report " + file->path.string(),
                 "the spool holds more than its limit of " + std::to_string(limit_bytes_) + " bytes");
  }
  return total <= limit_bytes_ || added_is_fatal;
}

std::optional<ClaimedReport> ClaimedReport::claim(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a link put in place of the report.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  // The lock lives with the descriptor: the system releases it whenever this process ends. A file
  // without a name has already been delivered by the process that held it before us.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
    ::close(fd);
    return std::nullopt;
  }
  return ClaimedReport(file, fd);
}

ClaimedReport::ClaimedReport(ClaimedReport&& other) noexcept : file_(std::move(other.file_)), fd_(other.fd_) {
  other.fd_ = -1;
}

ClaimedReport::~ClaimedReport() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads through the locked descriptor rather than the path, and stops as soon as the content
// exceeds kReportCapacity.
Result<std::string> ClaimedReport::read() const {
  std::string content;
  char chunk[8192];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error("cannot read", file_, errno));
    }
    if (got == 0) return content;
    content.append(chunk, static_cast<std::size_t>(got));
    offset += got;
    if (content.size() > kReportCapacity)
      return fail("the report " + file_.string() + " is larger than any report");
  }
}

// Removes the name while the lock is still held, so another process that opened the file earlier
// then finds no link and gives up.
void ClaimedReport::remove() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void ClaimedReport::set_aside() {
  std::error_code ignored;
  // The new name fails is_report_name, so pending no longer lists the file, but it still counts
  // toward the spool limit.
  std::filesystem::rename(file_, file_.string() + std::string(kSetAsideSuffix), ignored);
}

Result<void> check_report(std::string_view text) {
  if (text.empty()) return fail("it is empty");
  // Read without building the value: a spooled file may hold anything.
  if (!nlohmann::json::accept(text)) return fail("it is not JSON in UTF-8");
  // Once accept succeeds the text holds a non-whitespace character, so find_first_not_of cannot
  // return npos here; these four characters are all the whitespace JSON allows.
  if (text[text.find_first_not_of(" \t\r\n")] != '{') return fail("it is not a JSON object");
  return {};
}

void tell_dropped(std::string_view report, std::string_view why) {
  err_line("Dropped " + std::string(report) + ": " + std::string(why));
}

}  // namespace veyra::crash
