/*
 * Implements the crash tests' helpers: a temporary directory removed with everything in it, a
 * receiver that answers each request with the status chosen for its index, and readers for the
 * spool's files.
 */
#include "tests/unit/support/crash_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace veyra::crash::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veyra-crash-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

HttpsReceiver::HttpsReceiver(std::function<int(std::size_t)> status_for)
    : HttpsServer([status_for = std::move(status_for)](const ReceivedRequest&, std::size_t index) {
        const int status = status_for(index);
        veyra::testing::HttpReply reply;
        // Status 0 sets hold, so that request is read but never answered.
        reply.hold = status == 0;
        reply.status = status;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = "{}";
        return reply;
      }) {}

std::vector<std::filesystem::path> spool_files(const std::filesystem::path& spool) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error_code overload, a missing spool gives an empty list instead of throwing; files
  // are then sorted by path name.
  for (const auto& entry : std::filesystem::directory_iterator(spool, error)) files.push_back(entry.path());
  std::ranges::sort(files);
  return files;
}

std::string read_file(const std::filesystem::path& file) {
  std::string content;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads as empty text.
  if (fd < 0) return content;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    content.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return content;
}

}  // namespace veyra::crash::testing
