#pragma once
// The shell's resources service: "plugin:resources|close" {rid} releases a resource of the calling page.

#include <string_view>

#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"

namespace veyra::resources {

class ResourcesService final : public Service {
 public:
  explicit ResourcesService(ResourceTable& table) : table_(table) {}

  std::string_view name() const override { return "resources"; }
  bool handle(std::string_view command, Invoke& invoke) override;

 private:
  ResourceTable& table_;
};

}  // namespace veyra::resources
