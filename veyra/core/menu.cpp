/*
 * Builds the default menu model and turns a menu into the entries a backend shows. default_menu
 * lists submenus of standard items with "&" mnemonic titles; menu_entries walks it once, making
 * each item a Predefined entry with its action, the accelerator from usual_accelerator and, for
 * About, the AboutInfo.
 */
#include "veyra/core/menu.hpp"

namespace veyra {

Menu default_menu(const std::string& app_name, const PackageIdentity&) {
  using enum StandardItem;
  // One separator value, with an empty title, reused wherever the default menu needs a rule.
  const MenuItem separator{Separator, ""};
  // Only Window and Help carry fixed ids; the rest have empty ids and get generated ones in
  // menu_entries.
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
  // Every "&" is dropped, so "C&lose Window" shows as "Close Window", and "&&" vanishes entirely.
  for (char c : title)
    if (c != '&') shown.push_back(c);
  return shown;
}

std::optional<KeyCombo> usual_accelerator(StandardItem item) {
  using enum StandardItem;
  const auto ctrl = [](std::string key, unsigned more = 0) {
    return KeyCombo{KeyCombo::control | more, std::move(key)};
  };
  switch (item) {
    case Quit:
      return ctrl("q");
    case CloseWindow:
      return ctrl("w");
    case Undo:
      return ctrl("z");
    case Redo:
      // Redo is Redo's own combo: control and shift with z.
      return ctrl("z", KeyCombo::shift);
    case Cut:
      return ctrl("x");
    case Copy:
      return ctrl("c");
    case Paste:
      return ctrl("v");
    case SelectAll:
      return ctrl("a");
    case ToggleFullScreen:
      // Full screen is F11 with no modifier.
      return KeyCombo{0, "F11"};
    // Items such as About, Hide, Minimize and Separator get no accelerator.
    default:
      return std::nullopt;
  }
}

MenuEntries menu_entries(const Menu& menu, const AboutInfo& about) {
  MenuEntries entries;
  // One counter for submenus and items keeps generated ids unique within a call: in the default
  // menu the first submenu gets 0, its eight items 1 to 8, File 9 and its item 10.
  int next = 0;
  for (const auto& submenu : menu) {
    MenuEntry bar;
    bar.kind = MenuEntry::Kind::Submenu;
    bar.id = submenu.id.empty() ? "__veyra_default_" + std::to_string(next++) + "__" : submenu.id;
    bar.text = submenu.title;
    for (const auto& item : submenu.items) {
      MenuEntry entry;
      // Separators become Predefined entries too, with Separator as their action.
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
