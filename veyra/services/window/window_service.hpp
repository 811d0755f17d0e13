#pragma once
// The shell's window service. For now it only carries the drag-region page script; its commands are
// answered as unknown until they are built.

#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::window {

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace veyra::window
