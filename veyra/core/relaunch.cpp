/*
 * Finds the executable this process runs through the /proc/self/exe link, and replaces the process
 * image with it through execv, using a null-terminated argument vector built from the given
 * strings.
 */
#include "veyra/core/relaunch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace veyra {

Result<std::filesystem::path> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot tell which program this process runs: " + error.message());
  return path;
}

Error exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // With no arguments, the executable path becomes argv[0], so the vector is never just the
  // terminating null.
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);
  (void)std::fflush(nullptr);
  ::execv(executable.c_str(), argv.data());
  // This line is reached only when execv has failed, so errno still holds the reason.
  return Error("cannot start the program again: " + std::generic_category().message(errno),
               executable.string());
}

}  // namespace veyra
