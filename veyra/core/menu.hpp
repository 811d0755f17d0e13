#pragma once
// The menu model: the default application menu of standard items, and the menus that backends show
// (an application's or a window's menu bar, a pop-up menu).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/core/accelerator.hpp"
#include "veyra/core/context.hpp"

namespace veyra {

enum class StandardItem {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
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

// Pixels of a menu icon: 8-bit RGBA, rows without padding.
struct MenuIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What an About item tells.
struct AboutInfo {
  std::string name;
  std::string version;
};

// One entry of a menu as a backend shows it.
struct MenuEntry {
  enum class Kind { Submenu, Item, Check, Icon, Predefined };
  Kind kind = Kind::Item;
  std::string id;    // what an activation reports
  std::string text;  // "&" marks the mnemonic
  bool enabled = true;
  bool checked = false;
  std::optional<KeyCombo> accelerator;
  std::optional<StandardItem> action;  // Predefined: the platform's own item
  std::shared_ptr<const MenuIcon> icon;
  std::optional<AboutInfo> about;  // the About item
  std::vector<MenuEntry> items;    // Submenu
};
// The entries of a menu bar or a pop-up menu, in order.
using MenuEntries = std::vector<MenuEntry>;

// The bounds of a menu tree, far beyond any real application's menu: what walks a tree (building,
// showing, freeing it) may recurse this deep and take time in proportion to its entries.
inline constexpr std::size_t kMaxMenuDepth = 32;    // levels of menus, the top one included
inline constexpr std::size_t kMaxMenuItems = 4096;  // entries, an item counted each time it is shown

// Where a pop-up menu opens, from the window's top left corner.
struct MenuPosition {
  double x = 0;
  double y = 0;
  bool physical = false;  // device pixels rather than logical ones
};

// The default menu as entries, with the platform's usual accelerators.
MenuEntries menu_entries(const Menu& menu, const AboutInfo& about);
// The platform's usual accelerator of a standard item.
std::optional<KeyCombo> usual_accelerator(StandardItem item);

}  // namespace veyra
