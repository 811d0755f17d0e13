#pragma once
// The shell's menu service: "plugin:menu|…", menus and their items as resources of the calling page,
// shown as the application's menu, a window's menu or a pop-up menu. An activated item sends its id
// to the channel that the page made it with.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/menu.hpp"
#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"
#include "veyra/shell/services/menu/menu_node.hpp"

namespace veyra::menu {

std::string_view kind_text(Kind kind);

// A menu item as the page names it: [rid, kind].
struct ItemRef {
  ResourceId rid = 0;
  Kind kind = Kind::MenuItem;
};
Read read_value(const Json& value, ItemRef& out);
Read read_value(const Json& value, Kind& out);

class MenuService final : public Service {
 public:
  std::string_view name() const override { return "menu"; }
  std::span<const Command> commands() const override;
  Result<void> initialize(AppHandle& app, const Json& settings) override;

  Result<Json> create(CommandContext& context, Kind kind, std::optional<Json> options);
  Result<Json> create_default(CommandContext& context);
  Result<void> append(CommandContext& context, Rid rid, Kind kind, Json items);
  Result<void> prepend(CommandContext& context, Rid rid, Kind kind, Json items);
  Result<void> insert(CommandContext& context, Rid rid, Kind kind, Json items, std::size_t position);
  Result<void> remove(CommandContext& context, Rid rid, Kind kind, ItemRef item);
  Result<Json> remove_at(CommandContext& context, Rid rid, Kind kind, std::size_t position);
  Result<Json> items(CommandContext& context, Rid rid, Kind kind);
  Result<Json> get(CommandContext& context, Rid rid, Kind kind, std::string id);
  Result<void> popup(CommandContext& context, Rid rid, Kind kind, std::optional<std::string> window,
                     std::optional<Json> at);
  Result<void> set_as_app_menu(CommandContext& context, Rid rid);
  Result<void> set_as_window_menu(CommandContext& context, Rid rid, std::optional<std::string> window);
  // macOS's Window and Help menus: no counterpart here, so they change nothing.
  Result<void> set_as_nsapp_menu(CommandContext& context, Rid rid);
  Result<std::string> text(CommandContext& context, Rid rid, Kind kind);
  Result<void> set_text(CommandContext& context, Rid rid, Kind kind, std::string text);
  Result<bool> is_enabled(CommandContext& context, Rid rid, Kind kind);
  Result<void> set_enabled(CommandContext& context, Rid rid, Kind kind, bool enabled);
  Result<void> set_accelerator(CommandContext& context, Rid rid, Kind kind,
                               std::optional<std::string> accelerator);
  Result<bool> is_checked(CommandContext& context, Rid rid);
  Result<void> set_checked(CommandContext& context, Rid rid, bool checked);
  Result<void> set_icon(CommandContext& context, Rid rid, Kind kind, Json icon);

 private:
  Result<std::shared_ptr<MenuNode>> node(CommandContext& context, Rid rid, std::optional<Kind> kind);
  Result<std::shared_ptr<MenuNode>> container(CommandContext& context, Rid rid, Kind kind);
  // Nodes made from a page's options go to `made`; they become the page's resources once the whole
  // command has succeeded. `level` is the node's in the tree of options, the top one's 1.
  using Made = std::vector<std::shared_ptr<MenuNode>>;
  Result<std::shared_ptr<MenuNode>> build(CommandContext& context, Kind kind, const Json& options,
                                          std::size_t level, Made& made);
  Result<std::vector<std::shared_ptr<MenuNode>>> read_items(CommandContext& context, const Json& items,
                                                            std::size_t level, Made& made);
  void keep(CommandContext& context, const Made& made);
  Result<void> add_items(CommandContext& context, Rid rid, Kind kind, const Json& items,
                         std::optional<std::size_t> position);
  Json describe(CommandContext& context, const std::shared_ptr<MenuNode>& item);
  // Shows the menus again after a change.
  void refresh(const AppHandle& app);
  void activated(const AppHandle& app, std::string_view window, const std::string& id);

  std::shared_ptr<MenuNode> app_menu_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> popups_;  // the last one of each window
  std::uint64_t next_id_ = 1;
};

}  // namespace veyra::menu
