// Shortcut texts as pages write them, read into key combinations.
#include "veyra/core/accelerator.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

// Modifier bits from KeyCombo, or-ed together for combinations with several modifiers.
constexpr unsigned kShift = KeyCombo::shift, kControl = KeyCombo::control, kAlt = KeyCombo::alt,
                   kSuper = KeyCombo::super;

// Aliases map to one modifier: CommandOrControl and CmdOrCtrl to control, Option to alt, Meta and
// Command to super. Key names map to stored names such as "q" for "KeyQ", "Return" for "Enter",
// "Next" for "PageDown" and "KP_7" for "Num7". Spaces around parts are ignored, and a repeated
// modifier counts once.
TEST(Accelerator, ReadsModifiersAliasesAndKeys) {
  struct Case {
    const char* text;
    KeyCombo combo;
  };
  const Case cases[] = {
      {"CommandOrControl+Shift+K", {kControl | kShift, "k"}},
      {"CmdOrCtrl+k", {kControl, "k"}},
      {"ctrl+alt+Delete", {kControl | kAlt, "Delete"}},
      {"Control+Option+KeyQ", {kControl | kAlt, "q"}},
      {"Super+Space", {kSuper, "space"}},
      {"Meta+Digit1", {kSuper, "1"}},
      {"Command+0", {kSuper, "0"}},
      {"F5", {0, "F5"}},
      {"Shift+F24", {kShift, "F24"}},
      {"Alt+Enter", {kAlt, "Return"}},
      {"Ctrl+ArrowUp", {kControl, "Up"}},
      {"Ctrl+PageDown", {kControl, "Next"}},
      {"Ctrl+Esc", {kControl, "Escape"}},
      {"Ctrl+Plus", {kControl, "plus"}},
      {"Ctrl+=", {kControl, "equal"}},
      {"Ctrl+/", {kControl, "slash"}},
      {"Alt+Num7", {kAlt, "KP_7"}},
      {"Alt+NumpadAdd", {kAlt, "KP_Add"}},
      {"MediaPlayPause", {0, "XF86AudioPlay"}},
      {" Shift + A ", {kShift, "a"}},
      {"shift+shift+a", {kShift, "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto combo = parse_accelerator(c.text);
    ASSERT_TRUE(combo) << combo.error().message;
    EXPECT_EQ(*combo, c.combo);
  }
}

// Every message begins with "invalid shortcut" and the quoted text, then gives a reason. Reasons
// cover empty text or an empty part, modifiers with no key, anything after the key, and unknown
// names; function keys run only from F1 to F24.
TEST(Accelerator, RefusesBadTextsSayingWhy) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"Ctrl+", "a part between \"+\" is empty"},
      {"Ctrl++K", "a part between \"+\" is empty"},
      {"Ctrl+Shift", "it has modifiers but no key"},
      {"Ctrl+K+L", "\"L\" follows the key"},
      {"K+Ctrl", "\"Ctrl\" follows the key"},
      {"Ctrl+Banana", "unknown key \"Banana\""},
      {"F0", "unknown key \"F0\""},
      {"F25", "unknown key \"F25\""},
      {"Ctrl+KeyAB", "unknown key \"KeyAB\""},
      {"Hyper+A", "unknown key \"Hyper\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto combo = parse_accelerator(c.text);
    ASSERT_FALSE(combo);
    // rfind starting at position 0 can only match at the start, so this checks that the message
    // begins with the prefix.
    EXPECT_EQ(combo.error().message.rfind("invalid shortcut \"" + std::string(c.text) + "\": ", 0), 0u)
        << combo.error().message;
    EXPECT_NE(combo.error().message.find(c.why), std::string::npos) << combo.error().message;
  }
}

}  // namespace
}  // namespace veyra
