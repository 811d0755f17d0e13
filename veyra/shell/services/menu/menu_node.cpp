/*
 * Keeps the menu graph within its bounds. Each node stores its items, the menus that hold it and a
 * cached extent of the tree under it. insert() and erase() both walk upward() to collect the node
 * and every menu above it, then recompute those extents with extents_with(). insert() writes
 * nothing until every new extent is within kMaxMenuDepth and kMaxMenuItems. The destructor takes
 * the node out of its items' holder lists.
 */
#include "veyra/shell/services/menu/menu_node.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace veyra::menu {

bool is_container(Kind kind) {
  return kind == Kind::Menu || kind == Kind::Submenu;
}

Error too_deep() {
  return Error{"a menu tree nests at most " + std::to_string(kMaxMenuDepth) + " levels of menus"};
}

// A container counts as one level even when empty and an item as none, so a Menu holding a Submenu
// of plain items has depth 2.
MenuNode::MenuNode(Kind node_kind) : kind(node_kind), extent_{is_container(node_kind) ? 1U : 0U, 0} {}

// Freeing recurses once per level, which the depth bound keeps short.
MenuNode::~MenuNode() {
  // Erases one entry per held item, which matches holders_ getting one entry each time insert()
  // adds the item, so an item held twice here loses both.
  for (const auto& item : items_) item->holders_.erase(std::ranges::find(item->holders_, this));
}

std::vector<MenuNode*> MenuNode::upward() {
  // Depth-first over the holders, without recursion; a node is finished once all menus above it are,
  // so the finishing order reversed puts every node before its holders.
  std::vector<MenuNode*> finished;
  // `seen` stops a menu that is reached by two paths, or held twice by one menu, from being
  // finished twice.
  std::unordered_set<const MenuNode*> seen{this};
  std::vector<std::pair<MenuNode*, std::size_t>> path{{this, 0}};
  while (!path.empty()) {
    MenuNode* at = path.back().first;
    // Each path entry keeps the index of the next holder to follow, so a node is popped only after
    // all of its holders are finished.
    const std::size_t next = path.back().second++;
    if (next == at->holders_.size()) {
      finished.push_back(at);
      path.pop_back();
    } else if (MenuNode* holder = at->holders_[next]; seen.insert(holder).second) {
      path.emplace_back(holder, 0);
    }
  }
  std::ranges::reverse(finished);
  return finished;
}

Result<std::vector<MenuNode::Extent>> MenuNode::extents_with(
    const std::vector<MenuNode*>& above, const std::vector<std::shared_ptr<MenuNode>>& added) const {
  std::vector<Extent> extents;
  extents.reserve(above.size());
  std::unordered_map<const MenuNode*, std::size_t> changed;
  // Because `above` lists each node before its holders, an item that is itself in `above` already
  // has its new extent in `changed`. Example: a Submenu with two plain items gets {1, 2}, and a
  // Menu holding it gets depth max(1, 1+1) = 2 and entries 2 + 1 = 3.
  const auto grow = [&](Extent& extent, const MenuNode& item) {
    const auto found = changed.find(&item);
    const Extent& under = found == changed.end() ? item.extent_ : extents[found->second];
    extent.depth = std::max(extent.depth, under.depth + 1);
    extent.entries += under.entries + 1;
  };
  for (const MenuNode* node : above) {
    Extent extent{1, 0};
    for (const auto& item : node->items_) grow(extent, *item);
    if (node == this)
      for (const auto& item : added) grow(extent, *item);
    if (extent.depth > kMaxMenuDepth) return std::unexpected(too_deep());
    if (extent.entries > kMaxMenuItems)
      return fail("a menu tree holds at most " + std::to_string(kMaxMenuItems) +
                  " items, an item counted each time it is shown");
    changed.emplace(node, extents.size());
    extents.push_back(extent);
  }
  return extents;
}

Result<void> MenuNode::insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& added) {
  const std::vector<MenuNode*> above = upward();
  const std::unordered_set<const MenuNode*> ancestry(above.begin(), above.end());
  // Only this node and the menus above it can close a cycle: adding any of them would make a menu
  // hold itself.
  for (const auto& item : added) {
    if (item->kind == Kind::Menu) return fail("a Menu cannot be an item of another menu");
    if (ancestry.contains(item.get()))
      return fail("a menu cannot hold itself, directly or through its submenus");
  }
  auto extents = extents_with(above, added);
  if (!extents) return std::unexpected(extents.error());
  // The first write comes only after every extent has been accepted; the caller keeps `position`
  // within the item count.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  for (const auto& item : added) item->holders_.push_back(this);
  for (std::size_t i = 0; i < above.size(); ++i) above[i]->extent_ = (*extents)[i];
  return {};
}

std::shared_ptr<MenuNode> MenuNode::erase(std::size_t position) {
  auto item = items_[position];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  // Removes a single holder entry, so an item this menu holds twice stays held once.
  item->holders_.erase(std::ranges::find(item->holders_, this));
  // Smaller trees are within the bounds: the new extents cannot be refused.
  const std::vector<MenuNode*> above = upward();
  auto extents = extents_with(above, {});
  for (std::size_t i = 0; i < above.size(); ++i) above[i]->extent_ = (*extents)[i];
  return item;
}

}  // namespace veyra::menu
