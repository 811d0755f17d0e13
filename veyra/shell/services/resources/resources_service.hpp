#pragma once
// The shell's resources service: "plugin:resources|close" {rid} releases a resource of the calling page.

#include <span>
#include <string_view>

#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"

namespace veyra::resources {

class ResourcesService final : public Service {
 public:
  std::string_view name() const override { return "resources"; }
  std::span<const Command> commands() const override;

  Result<void> close(CommandContext& context, Rid rid);
};

}  // namespace veyra::resources
