#pragma once
// The application menu model: submenus of standard items. Backends show it in the platform's way.

#include <string>
#include <vector>

#include "veyra/core/context.hpp"

namespace veyra {

enum class StandardItem {
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
  Separator
};

struct MenuItem {
  StandardItem kind;
  std::string title;  // "&" marks the mnemonic
  bool operator==(const MenuItem&) const = default;
};

struct Submenu {
  std::string title;
  std::string id;  // empty unless the menu needs one
  std::vector<MenuItem> items;
  bool operator==(const Submenu&) const = default;
};

using Menu = std::vector<Submenu>;

// The six submenus that every application gets unless it sets a menu of its own.
Menu default_menu(const std::string& app_name, const PackageIdentity& package);

// A title as shown: the "&" mnemonic marks removed.
std::string display_title(std::string_view title);

}  // namespace veyra
