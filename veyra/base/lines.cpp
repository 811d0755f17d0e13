#include "veyra/base/lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace veyra {
namespace {

void write_line(int fd, std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void out_line(std::string_view line) {
  write_line(STDOUT_FILENO, line);
}
void err_line(std::string_view line) {
  write_line(STDERR_FILENO, line);
}

}  // namespace veyra
