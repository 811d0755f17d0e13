// "plugin:process|restart" ends the loop as an exit does, with the exit handling; starting the program
// again is the core's restart, seen from outside in the core's restart test.
#include <gtest/gtest.h>

#include "tests/unit/support/ipc_harness.hpp"
#include "veyra/services/process/process_service.hpp"

namespace veyra::process {
namespace {

class ExitRecorder final : public Service {
 public:
  explicit ExitRecorder(bool& exited) : exited_(exited) {}
  std::string_view name() const override { return "exit-recorder"; }
  void on_exit(AppHandle&) override { exited_ = true; }

 private:
  bool& exited_;
};

TEST(ProcessService, RestartEndsTheLoopAfterTheExitHandling) {
  bool exited = false;
  testing::InprocApp app(testing::two_local_windows({"plugin:process|restart"}), [&](Builder& builder) {
    builder.enable_default_menu(false);
    builder.plugin(std::make_unique<ExitRecorder>(exited));
    builder.plugin(std::make_unique<ProcessService>());
  });
  const int code = app.run([&](AppHandle) { (void)app.call("main", "plugin:process|restart"); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace veyra::process
