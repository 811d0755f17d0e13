/*
 * Parses shortcut texts such as "Alt+F4" into a KeyCombo of modifier bits and an XKB keysym name.
 * parse_accelerator splits the text on "+", trims spaces from each part, ORs in any part found in
 * the modifier table, and hands the first other part to keysym_of; a part after the key is
 * refused. keysym_of lowercases the name and tries letters, digits, "keyX" and "digitN" forms, F1
 * to F24, keypad digits, then the named-key table.
 */
#include "veyra/core/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace veyra {
namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// There is no Command key here: the names that mean Command on a Mac mean Super, and
// "CommandOrControl" means Control.
constexpr std::pair<std::string_view, unsigned> kModifiers[] = {
    {"shift", KeyCombo::shift},
    {"control", KeyCombo::control},
    {"ctrl", KeyCombo::control},
    {"commandorcontrol", KeyCombo::control},
    {"commandorctrl", KeyCombo::control},
    {"cmdorctrl", KeyCombo::control},
    {"cmdorcontrol", KeyCombo::control},
    {"alt", KeyCombo::alt},
    {"option", KeyCombo::alt},
    {"super", KeyCombo::super},
    {"meta", KeyCombo::super},
    {"command", KeyCombo::super},
    {"cmd", KeyCombo::super},
};

// Named keys, by their lower-case page names (web key codes and the usual short forms), to keysyms.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Prior"},
    {"pagedown", "Next"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"printscreen", "Print"},
    {"pause", "Pause"},
    {"scrolllock", "Scroll_Lock"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"-", "minus"},
    {"equal", "equal"},
    {"=", "equal"},
    {"comma", "comma"},
    {",", "comma"},
    {"period", "period"},
    {".", "period"},
    {"slash", "slash"},
    {"/", "slash"},
    {"backslash", "backslash"},
    {"\\", "backslash"},
    {"semicolon", "semicolon"},
    {";", "semicolon"},
    {"quote", "apostrophe"},
    {"'", "apostrophe"},
    {"backquote", "grave"},
    {"`", "grave"},
    {"bracketleft", "bracketleft"},
    {"[", "bracketleft"},
    {"bracketright", "bracketright"},
    {"]", "bracketright"},
    {"numadd", "KP_Add"},
    {"numpadadd", "KP_Add"},
    {"numsubtract", "KP_Subtract"},
    {"numpadsubtract", "KP_Subtract"},
    {"nummultiply", "KP_Multiply"},
    {"numpadmultiply", "KP_Multiply"},
    {"numdivide", "KP_Divide"},
    {"numpaddivide", "KP_Divide"},
    {"numdecimal", "KP_Decimal"},
    {"numpaddecimal", "KP_Decimal"},
    {"numenter", "KP_Enter"},
    {"numpadenter", "KP_Enter"},
    {"mediaplaypause", "XF86AudioPlay"},
    {"mediastop", "XF86AudioStop"},
    {"mediatracknext", "XF86AudioNext"},
    {"mediatrackprevious", "XF86AudioPrev"},
    {"audiovolumeup", "XF86AudioRaiseVolume"},
    {"audiovolumedown", "XF86AudioLowerVolume"},
    {"audiovolumemute", "XF86AudioMute"},
};

// Accepts one or two ASCII digits only, so the std::stoi below sees at most "99".
bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 2 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The keysym name of a key's page name, or empty when there is no such key.
std::string keysym_of(std::string_view name) {
  std::string key = lower(name);
  // Lowercasing first means "K" and "k" both give the keysym "k".
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return key;
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key;
  // The web key code forms: "KeyK" gives "k", "Digit5" gives "5".
  if (key.size() == 4 && key.starts_with("key") && key[3] >= 'a' && key[3] <= 'z') return key.substr(3);
  if (key.size() == 6 && key.starts_with("digit") && key[5] >= '0' && key[5] <= '9') return key.substr(5);
  // Example: "F13" becomes "f13", number 13, keysym "F13"; "F0" and "F25" stop here with an empty
  // result and never reach the named table.
  if (key.starts_with("f") && is_number(std::string_view(key).substr(1))) {
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return {};
  }
  // Each prefix is checked with its own exact size, so "numpad7" and "num7" both give "KP_7" while
  // "numpadadd" falls through to the named table.
  for (std::string_view prefix : {"numpad", "num"}) {
    if (key.size() == prefix.size() + 1 && key.starts_with(prefix) && key.back() >= '0' && key.back() <= '9')
      return std::string("KP_") + key.back();
  }
  // Linear search by page name; no match gives an empty string, which parse_accelerator reads as
  // an unknown key.
  const auto named = std::ranges::find(kNamedKeys, std::string_view(key),
                                       &std::pair<std::string_view, std::string_view>::first);
  return named == std::end(kNamedKeys) ? std::string() : std::string(named->second);
}

}  // namespace

Result<KeyCombo> parse_accelerator(std::string_view text) {
  // Every refusal quotes the whole original text followed by the reason.
  const auto refuse = [&](const std::string& why) {
    return fail("invalid shortcut \"" + std::string(text) + "\": " + why);
  };
  KeyCombo combo;
  bool have_key = false;
  std::size_t start = 0;
  for (;;) {
    // Each pass takes the text up to the next "+", or the rest; so "Ctrl++" yields an empty last
    // part and is refused, and a plus key must be written "plus".
    const std::size_t plus = text.find('+', start);
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Only spaces are trimmed; an empty whole text gets its own reason.
    if (part.empty()) return refuse(text.empty() ? "it is empty" : "a part between \"+\" is empty");
    // Reached only for a part after the key, so "A+Shift" is refused even though Shift is a
    // modifier.
    if (have_key)
      return refuse("\"" + std::string(part) + "\" follows the key; a shortcut has one key, last");
    const std::string name = lower(part);
    const auto modifier =
        std::ranges::find(kModifiers, std::string_view(name), &std::pair<std::string_view, unsigned>::first);
    // OR-ing a repeated modifier changes nothing, so "Ctrl+Control+K" equals "Ctrl+K".
    if (modifier != std::end(kModifiers)) {
      combo.modifiers |= modifier->second;
    } else {
      combo.key = keysym_of(part);
      if (combo.key.empty()) return refuse("unknown key \"" + std::string(part) + "\"");
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone, such as "Ctrl+Shift", are refused here.
  if (!have_key) return refuse("it has modifiers but no key");
  return combo;
}

}  // namespace veyra
