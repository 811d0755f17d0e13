/*
 * Opens paths beneath a directory descriptor without following any link. It first tries one
 * openat2 call with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, and otherwise opens one component at
 * a time with O_NOFOLLOW. A process-wide flag remembers an ENOSYS from openat2, so later calls go
 * straight to the walk. Fd owns each descriptor the helpers return.
 */
#include "veyra/services/updater/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace veyra::updater {
namespace {

// Set once a call found the running kernel without openat2 (before 5.6, or a filter that hides it).
std::atomic<bool> kernel_lacks_openat2{false};

std::expected<Fd, int> opened(int fd) {
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

int open_retrying(int dir, const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A ".." gives EXDEV, the error openat2's RESOLVE_BENEATH gives for escaping, so callers see one
// error either way. Empty and "." parts are skipped, and an empty last part opens the directory
// reached so far, so "a/" opens a.
std::expected<Fd, int> open_per_component(int dir, std::string_view relative, int flags, mode_t mode) {
  Fd current;
  int at = dir;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string part(relative.substr(start, last ? std::string_view::npos : slash - start));
    start = slash + 1;
    if (part == "..") return std::unexpected(EXDEV);
    if (!last && (part.empty() || part == ".")) continue;
    if (last)
      return opened(
          open_retrying(at, part.empty() ? "." : part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    // Each intermediate level is opened as a directory with O_NOFOLLOW, so a link there fails with
    // ELOOP or ENOTDIR. `current` keeps that level open while the next is opened from it.
    auto next = opened(open_retrying(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next) return next;
    current = std::move(*next);
    at = current.get();
  }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Fd, int> open_beneath(int dir, std::string_view relative, int flags, mode_t mode, Resolve how) {
  if (how == Resolve::kernel && !kernel_lacks_openat2.load(std::memory_order_relaxed)) {
    const std::string path(relative);
    open_how request{};
    request.flags = static_cast<unsigned>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless the call creates, so the mode is passed only with
    // O_CREAT.
    request.mode = (flags & O_CREAT) != 0 ? mode : 0;
    request.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = -1;
    do {
      fd = ::syscall(SYS_openat2, dir, path.c_str(), &request, sizeof request);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    // Only ENOSYS falls back to the walk. Any other error, ELOOP for a link included, is the
    // answer.
    if (fd >= 0 || errno != ENOSYS) return opened(static_cast<int>(fd));
    // Relaxed order suffices: a thread that misses the store only makes one more openat2 call,
    // which fails the same way.
    kernel_lacks_openat2.store(true, std::memory_order_relaxed);
  }
  return open_per_component(dir, relative, flags, mode);
}

std::expected<Fd, int> open_directory(const std::filesystem::path& path) {
  // O_NOFOLLOW covers only the last component; links earlier in `path` are followed.
  return opened(open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

}  // namespace veyra::updater
