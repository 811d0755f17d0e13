#pragma once
// The shell's path service. For now it only carries the page script with the platform's path
// separators; its commands are answered as unknown until they are built.

#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::path {

class PathService final : public Service {
 public:
  std::string_view name() const override { return "path"; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace veyra::path
