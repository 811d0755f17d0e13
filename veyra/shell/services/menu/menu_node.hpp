#pragma once
// A menu or item as pages build it. An item may sit in several menus, so the nodes form a graph
// without cycles rather than a tree; each node knows the menus that hold it, so that a change is
// checked against every tree it would grow (the bounds of menu.hpp) before it is made. Main thread
// only, as every command of the menu service is.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/core/channel.hpp"
#include "veyra/core/menu.hpp"
#include "veyra/core/resources.hpp"

namespace veyra::menu {

enum class Kind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

bool is_container(Kind kind);

class MenuNode final : public Resource {
 public:
  explicit MenuNode(Kind node_kind);
  ~MenuNode() override;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  const Kind kind;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<KeyCombo> accelerator;
  std::optional<StandardItem> action;  // Predefined
  std::shared_ptr<const MenuIcon> icon;
  std::optional<Channel> handler;
  ResourceId rid = 0;  // the page's handle; renewed when the page has closed it

  // The items of a Menu or Submenu; no other kind holds any.
  const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
  // Menu and Submenu only. Puts `added` before `position` (at most the number of items), unless a menu would
  // then hold itself or a Menu, or a tree that holds this node would nest more than kMaxMenuDepth levels or
  // show more than kMaxMenuItems entries. A refused change changes nothing.
  Result<void> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& added);
  // Takes the item at `position` (below the number of items) out of this menu.
  std::shared_ptr<MenuNode> erase(std::size_t position);

 private:
  // What the tree under a node takes of the bounds: its levels of menus (the node's own included; an
  // item has none) and its entries as shown.
  struct Extent {
    std::size_t depth = 0;
    std::size_t entries = 0;
  };
  // This node and every menu above it, each before the menus that hold it.
  std::vector<MenuNode*> upward();
  // The extents of `above` (as upward() gives them) once this node holds `added` as well. Refused
  // when one is past a bound.
  Result<std::vector<Extent>> extents_with(const std::vector<MenuNode*>& above,
                                           const std::vector<std::shared_ptr<MenuNode>>& added) const;

  std::vector<std::shared_ptr<MenuNode>> items_;
  std::vector<MenuNode*> holders_;  // once for each time a menu holds this node
  Extent extent_;
};

// The refusal of a menu tree deeper than kMaxMenuDepth.
Error too_deep();

}  // namespace veyra::menu
