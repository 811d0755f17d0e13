#pragma once
// Key combinations, and their texts as pages write them ("CommandOrControl+Shift+K", "Alt+F4",
// "Super+Space"): modifiers and one key joined by "+", names compared without regard to case. Global
// shortcuts and menu items read the same texts.

#include <compare>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

// A key with modifiers, as the desktop names it.
struct KeyCombo {
  enum Modifier : unsigned { shift = 1, control = 2, alt = 4, super = 8 };
  unsigned modifiers = 0;
  std::string key;  // the key's XKB keysym name: "a", "F5", "Return", "space"
  auto operator<=>(const KeyCombo&) const = default;
};

// The key combination, or an error that names the part it could not read.
Result<KeyCombo> parse_accelerator(std::string_view text);

}  // namespace veyra
