#pragma once
// Shortcut texts as pages write them ("CommandOrControl+Shift+K", "Alt+F4", "Super+Space"): modifiers
// and one key joined by "+", names compared without regard to case.

#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/core/desktop.hpp"

namespace veyra::global_shortcut {

// The key combination, or an error that names the part it could not read.
Result<KeyCombo> parse_accelerator(std::string_view text);

}  // namespace veyra::global_shortcut
