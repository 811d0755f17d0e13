#pragma once
// Opening paths inside a directory that an update archive filled, without ever following a link: the
// archive decides which names are links, so no name in it may redirect where a file is written.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

namespace veyra::updater {

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How a path below a directory is resolved. `kernel`: one openat2 call with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS, falling back to `per_component` on a kernel without openat2. `per_component`:
// each directory on the way opened with O_NOFOLLOW from the one before.
enum class Resolve { kernel, per_component };

// Opens `relative` (relative, without "..") below the directory `dir` with `flags` (and `mode` when
// creating). No component may be a link: a link on the path fails with ELOOP or ENOTDIR, and so does
// one as the last component, except with O_PATH, which opens that link itself. The error is an errno
// value.
std::expected<Fd, int> open_beneath(int dir, std::string_view relative, int flags, mode_t mode = 0,
                                    Resolve how = Resolve::kernel);

// Opens the directory `path` itself, refusing a link in its place; the error is an errno value.
std::expected<Fd, int> open_directory(const std::filesystem::path& path);

}  // namespace veyra::updater
