#include "veyra/services/opener/spawn.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace veyra::opener {

Result<pid_t> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0)
    return fail("failed to start " + argv[0] + ": " + std::system_category().message(error));

  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch)
    // Without a thread the child stays a zombie until the client ends; the program itself runs.
  }
  return pid;
}

}  // namespace veyra::opener
