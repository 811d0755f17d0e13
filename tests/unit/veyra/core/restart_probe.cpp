// A program on the in-process backend that restarts itself once. Each start and each run of the exit
// handling appends a line to the file named by VEYRA_RESTART_PROBE_LOG: "start <pid> <args...>" and
// "exit"; the first start asks for the restart, the second ends with 0.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/base/launch_arguments.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/shell/app.hpp"

namespace {

const char* log_path() {
  const char* path = std::getenv("VEYRA_RESTART_PROBE_LOG");
  return path != nullptr ? path : "/dev/null";
}

void append(const std::string& line) {
  std::ofstream(log_path(), std::ios::app) << line << '\n';
}

bool started_before() {
  std::ifstream log(log_path());
  for (std::string line; std::getline(log, line);)
    if (line.starts_with("start ")) return true;
  return false;
}

class ExitRecorder final : public veyra::Service {
 public:
  std::string_view name() const override { return "exit-recorder"; }
  void on_exit(veyra::AppHandle&) override { append("exit"); }
};

}  // namespace

int main() {
  const bool restarted = started_before();
  std::string line = "start " + std::to_string(::getpid());
  for (const auto& arg : veyra::launch_arguments()) line += " " + arg;
  append(line);

  veyra::Builder builder(std::make_unique<veyra::InprocBackend>());
  builder.plugin(std::make_unique<ExitRecorder>());
  builder.setup([restarted](veyra::AppHandle& app) -> veyra::Result<void> {
    if (restarted)
      app.exit(0);
    else
      app.restart();
    return {};
  });
  auto app = builder.build(veyra::AppContext{});
  if (!app) return 2;
  veyra::fatal(app->run().message);
}
