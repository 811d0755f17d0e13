#include "veyra/core/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace veyra {

Menu default_menu(const std::string& app_name, const PackageIdentity&) {
  using enum StandardItem;
  const MenuItem separator{Separator, ""};
  return {
      {app_name,
       "",
       {{About, "About " + app_name},
        separator,
        {Services, "Services"},
        separator,
        {Hide, "Hide " + app_name},
        {HideOthers, "Hide Others"},
        separator,
        {Quit, "Quit " + app_name}}},
      {"File", "", {{CloseWindow, "C&lose Window"}}},
      {"Edit",
       "",
       {{Undo, "Undo"},
        {Redo, "Redo"},
        separator,
        {Cut, "Cu&t"},
        {Copy, "&Copy"},
        {Paste, "&Paste"},
        {SelectAll, "Select &All"}}},
      {"View", "", {{ToggleFullScreen, "Toggle Full Screen"}}},
      {"Window",
       "__veyra_window_menu__",
       {{Minimize, "&Minimize"}, {Zoom, "Zoom"}, separator, {CloseWindow, "C&lose Window"}}},
      {"Help", "__veyra_help_menu__", {}},
  };
}

std::string display_title(std::string_view title) {
  std::string shown;
  for (char c : title)
    if (c != '&') shown.push_back(c);
  return shown;
}

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

constexpr std::array<std::string_view, 22> kNamedKeys = {
    "Enter", "Space", "Tab",   "Backspace", "Delete", "Escape",   "Up",     "Down",
    "Left",  "Right", "Home",  "End",       "PageUp", "PageDown", "Insert", "Plus",
    "Minus", "Equal", "Comma", "Period",    "Slash",  "Backquote"};

// The key of an accelerator in its usual spelling, or none.
std::optional<std::string> accelerator_key(std::string_view key) {
  if (key.size() == 1 && std::isgraph(static_cast<unsigned char>(key[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int number = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  if (equals_ignoring_case(key, "Return")) return "Enter";
  if (equals_ignoring_case(key, "Esc")) return "Escape";
  for (const auto named : kNamedKeys)
    if (equals_ignoring_case(key, named)) return std::string(named);
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('+', start);
    // "Ctrl++" ends with the key "+".
    if (end == start && end + 1 == text.size()) end = text.size();
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto refuse = [&](const std::string& why) {
    return fail("invalid accelerator `" + std::string(text) + "`: " + why);
  };
  if (parts.empty() || parts.back().empty()) return refuse("it names no key");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto part = parts[i];
    if (equals_ignoring_case(part, "Shift"))
      accelerator.shift = true;
    else if (equals_ignoring_case(part, "Alt") || equals_ignoring_case(part, "Option"))
      accelerator.alt = true;
    else if (equals_ignoring_case(part, "Ctrl") || equals_ignoring_case(part, "Control") ||
             equals_ignoring_case(part, "Cmd") || equals_ignoring_case(part, "Command") ||
             equals_ignoring_case(part, "CmdOrCtrl") || equals_ignoring_case(part, "CommandOrControl") ||
             equals_ignoring_case(part, "CmdOrControl") || equals_ignoring_case(part, "CommandOrCtrl"))
      accelerator.control = true;
    else if (equals_ignoring_case(part, "Super") || equals_ignoring_case(part, "Meta"))
      accelerator.super = true;
    else
      return refuse("unknown modifier `" + std::string(part) + "`");
  }
  auto key = accelerator_key(parts.back());
  if (!key) return refuse("unknown key `" + std::string(parts.back()) + "`");
  accelerator.key = std::move(*key);
  return accelerator;
}

std::optional<Accelerator> usual_accelerator(StandardItem item) {
  using enum StandardItem;
  const auto ctrl = [](std::string key, bool shift = false) {
    return Accelerator{true, shift, false, false, std::move(key)};
  };
  switch (item) {
    case Quit:
      return ctrl("Q");
    case CloseWindow:
      return ctrl("W");
    case Undo:
      return ctrl("Z");
    case Redo:
      return ctrl("Z", true);
    case Cut:
      return ctrl("X");
    case Copy:
      return ctrl("C");
    case Paste:
      return ctrl("V");
    case SelectAll:
      return ctrl("A");
    case ToggleFullScreen:
      return Accelerator{false, false, false, false, "F11"};
    default:
      return std::nullopt;
  }
}

MenuEntries menu_entries(const Menu& menu, const AboutInfo& about) {
  MenuEntries entries;
  int next = 0;
  for (const auto& submenu : menu) {
    MenuEntry bar;
    bar.kind = MenuEntry::Kind::Submenu;
    bar.id = submenu.id.empty() ? "__veyra_default_" + std::to_string(next++) + "__" : submenu.id;
    bar.text = submenu.title;
    for (const auto& item : submenu.items) {
      MenuEntry entry;
      entry.kind = MenuEntry::Kind::Predefined;
      entry.id = "__veyra_default_" + std::to_string(next++) + "__";
      entry.text = item.title;
      entry.accelerator = usual_accelerator(item.kind);
      entry.action = item.kind;
      if (item.kind == StandardItem::About) entry.about = about;
      bar.items.push_back(std::move(entry));
    }
    entries.push_back(std::move(bar));
  }
  return entries;
}

}  // namespace veyra
