// Accelerators as pages write them.
#include <gtest/gtest.h>

#include "veyra/core/menu.hpp"

namespace veyra {
namespace {

// Each expected value lists four modifier flags and then the key. Going by the cases, the flags
// are CmdOrCtrl/Ctrl, Shift, Alt/Option and Super, in that order. Keys are normalised: "k" becomes
// "K" and "Return" becomes "Enter". In "Ctrl++" the final plus is read as the key.
TEST(Accelerator, ReadsModifiersAndKeys) {
  struct Case {
    std::string text;
    Accelerator expected;
  };
  for (const auto& [text, expected] : std::vector<Case>{
           {"CmdOrCtrl+Shift+k", {true, true, false, false, "K"}},
           {"Alt+F4", {false, false, true, false, "F4"}},
           {"super+Return", {false, false, false, true, "Enter"}},
           {"Ctrl++", {true, false, false, false, "+"}},
           {"F11", {false, false, false, false, "F11"}},
           {"Option+PageDown", {false, false, true, false, "PageDown"}},
       }) {
    const auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, expected) << text;
  }
  // Each error quotes the whole input and then the reason. An empty text and a trailing plus both
  // name no key. An unknown word is reported as a key or as a modifier according to where it
  // stands.
  for (const auto& [text, why] :
       std::vector<std::pair<std::string, std::string>>{{"", "it names no key"},
                                                        {"Ctrl+", "it names no key"},
                                                        {"Ctrl+F25", "unknown key `F25`"},
                                                        {"Hyper+A", "unknown modifier `Hyper`"},
                                                        {"Ctrl+Shift+Banana", "unknown key `Banana`"}}) {
    const auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, "invalid accelerator `" + text + "`: " + why);
  }
}

}  // namespace
}  // namespace veyra
