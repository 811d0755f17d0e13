#pragma once
// The process service: "plugin:process|restart" ends the application as an exit does and starts the
// program again with the arguments it was started with, so that the new one is the running instance.

#include <span>
#include <string_view>

#include "veyra/core/service.hpp"

namespace veyra::process {

class ProcessService final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  std::span<const Command> commands() const override;

  Result<void> restart(CommandContext& context);
};

}  // namespace veyra::process
