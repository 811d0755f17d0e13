/*
 * Reads the process's command line from /proc/self/cmdline in chunks and splits it at NUL bytes
 * into arguments.
 */
#include "veyra/base/launch_arguments.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace veyra {

std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    // For "a\0\0b\0" this gives "a", "" and "b": an empty argument inside stays, and the final NUL
    // leaves text empty, so no empty argument follows the last one.
    const auto end = text.find('\0');
    args.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return args;
}

std::vector<std::string> launch_arguments() {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    // An interrupted read is retried; end of file or any other error stops with what was read so
    // far.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  return split_command_line(text);
}

}  // namespace veyra
