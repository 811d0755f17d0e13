#pragma once
// The spool: a directory of reports that wait to be sent, one file each, named so that they sort by
// capture time. The directory is private to the user (0700), each report too (0600). A report file
// appears whole or not at all: it is written under a partial name and renamed when complete. The
// spool's files are only those of such names (reports, partial ones and reports set aside); any other
// file in the directory is left alone and counts for nothing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/result.hpp"

namespace veyra::crash {

class Spool {
 public:
  // Opens the directory, creating it and its missing parents with mode 0700.
  static Result<Spool> open(std::filesystem::path directory, std::size_t limit_bytes);
  Spool(Spool&& other) noexcept;
  Spool& operator=(Spool&&) = delete;
  ~Spool();

  // Writes `report` under a new name, then drops the spool's oldest files while they hold more than
  // the limit, saying so on standard error: reports of failures that the process survived first, and
  // reports of fatal failures only to make room for another. A report of a survived failure that
  // finds no room is not kept (an error).
  Result<std::filesystem::path> store(std::string_view report) const;
  // The reports that wait, oldest first.
  std::vector<std::filesystem::path> pending() const;

  const std::filesystem::path& directory() const { return directory_; }
  // For the fatal-signal handler, which cannot use paths.
  int directory_fd() const { return directory_fd_; }

 private:
  Spool(std::filesystem::path directory, int fd, std::size_t limit_bytes)
      : directory_(std::move(directory)), directory_fd_(fd), limit_bytes_(limit_bytes) {}
  // False when the spool holds more than its limit after all (then `added` is not kept).
  bool drop_oldest_over_limit(const std::filesystem::path& added, bool added_is_fatal) const;

  std::filesystem::path directory_;
  int directory_fd_;
  std::size_t limit_bytes_;
};

inline constexpr std::size_t kReportNameCapacity = 96;

// Async-signal-safe: writes `report` as a new report file in the spool directory `directory_fd`, and
// its name into `name` (kReportNameCapacity bytes) when given.
bool write_report_file(int directory_fd, std::string_view report, char* name = nullptr);

// A spooled report that this process holds while it sends it. Another process (a later launch starts
// the client too) that tries the same report skips it, so a report is delivered once. The hold ends
// with the object, or with the process however it ends.
class ClaimedReport {
 public:
  // None when the report is gone or another process holds it.
  static std::optional<ClaimedReport> claim(const std::filesystem::path& file);
  ClaimedReport(ClaimedReport&& other) noexcept;
  ClaimedReport& operator=(ClaimedReport&&) = delete;
  ~ClaimedReport();

  // The report's text; an error when it cannot be read or is larger than any report.
  Result<std::string> read() const;
  // The service has taken the report, or refused it for good.
  void remove();
  // Renames the report so that it is sent no more, and kept for a person to look at.
  void set_aside();

 private:
  ClaimedReport(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
  std::filesystem::path file_;
  int fd_;
};

// Whether `text` can be sent as a report: an error saying why not (empty, not JSON in UTF-8, not an
// object) when it cannot.
Result<void> check_report(std::string_view text);

// Says on standard error that `report` (what it was) is lost, and why.
void tell_dropped(std::string_view report, std::string_view why);

}  // namespace veyra::crash
