// A restart runs the exit handling and then starts the same program, with the same arguments, in the
// same process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(Restart, RunsTheExitHandlingThenTheSameProgramAgain) {
  // The log name carries this test's pid so that parallel runs use different files. The old file
  // is removed first because the probe treats any start line already in the log as meaning it has
  // been restarted.
  const auto log = std::filesystem::temp_directory_path() / ("veyra-restart-" + std::to_string(::getpid()));
  std::filesystem::remove(log);
  const std::string variable = "VEYRA_RESTART_PROBE_LOG=" + log.string();
  // The child's whole environment is this one variable.
  std::vector<char*> env{const_cast<char*>(variable.c_str()), nullptr};
  // An argument with spaces and a glob character show that the restart passes the arguments on
  // unchanged.
  std::vector<std::string> args{RESTART_PROBE, "an argument with spaces", "--flag", "*"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, RESTART_PROBE, nullptr, nullptr, argv.data(), env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  std::filesystem::remove(log);
  const std::string start =
      "start " + std::to_string(pid) + " " + RESTART_PROBE + " an argument with spaces --flag *";
  // Both start lines carry the spawned pid, so the second run is the same process. An exit line
  // follows each start because exit handling runs before the restart and again at the final exit.
  EXPECT_EQ(lines, (std::vector<std::string>{start, "exit", start, "exit"}));
}

}  // namespace
