/*
 * Serves the page's menu commands. It builds MenuNode graphs from options, makes new nodes
 * resources of the calling page, and shows menus through the app handle as the app menu, a
 * window's menu or a popup. Commands resolve handles with node() or container(), build or change
 * nodes, then call refresh(), which sends the app menu and each window menu again. New nodes are
 * gathered in a `Made` list and become resources in keep() only after the whole command has
 * succeeded, so a refused command leaves no handles. Menu events come back through activated(),
 * which finds the item by id under the window's roots.
 */
#include "veyra/shell/services/menu/menu_service.hpp"

#include <algorithm>
#include <array>

#include "veyra/core/command_table.hpp"
#include "veyra/shell/services/image/image.hpp"

namespace veyra::menu {

using veyra::read_value;

namespace {

// Maps each command name to its handler and the names of its arguments in order; both nsapp
// commands share one handler.
constexpr Command kCommands[] = {
    {"new", handler<&MenuService::create, "kind", "options">},
    {"create_default", handler<&MenuService::create_default>},
    {"append", handler<&MenuService::append, "rid", "kind", "items">},
    {"prepend", handler<&MenuService::prepend, "rid", "kind", "items">},
    {"insert", handler<&MenuService::insert, "rid", "kind", "items", "position">},
    {"remove", handler<&MenuService::remove, "rid", "kind", "item">},
    {"remove_at", handler<&MenuService::remove_at, "rid", "kind", "position">},
    {"items", handler<&MenuService::items, "rid", "kind">},
    {"get", handler<&MenuService::get, "rid", "kind", "id">},
    {"popup", handler<&MenuService::popup, "rid", "kind", "window", "at">},
    {"set_as_app_menu", handler<&MenuService::set_as_app_menu, "rid">},
    {"set_as_window_menu", handler<&MenuService::set_as_window_menu, "rid", "window">},
    {"set_as_windows_menu_for_nsapp", handler<&MenuService::set_as_nsapp_menu, "rid">},
    {"set_as_help_menu_for_nsapp", handler<&MenuService::set_as_nsapp_menu, "rid">},
    {"text", handler<&MenuService::text, "rid", "kind">},
    {"set_text", handler<&MenuService::set_text, "rid", "kind", "text">},
    {"is_enabled", handler<&MenuService::is_enabled, "rid", "kind">},
    {"set_enabled", handler<&MenuService::set_enabled, "rid", "kind", "enabled">},
    {"set_accelerator", handler<&MenuService::set_accelerator, "rid", "kind", "accelerator">},
    {"is_checked", handler<&MenuService::is_checked, "rid">},
    {"set_checked", handler<&MenuService::set_checked, "rid", "checked">},
    {"set_icon", handler<&MenuService::set_icon, "rid", "kind", "icon">},
};

// Listed in the order of Kind, since kind_text() indexes this array by the enum's value; the names
// are also the kind strings a page sends.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds = {{{"Menu", Kind::Menu},
                                                                      {"Submenu", Kind::Submenu},
                                                                      {"MenuItem", Kind::MenuItem},
                                                                      {"Check", Kind::Check},
                                                                      {"Icon", Kind::Icon},
                                                                      {"Predefined", Kind::Predefined}}};

struct Predefined {
  std::string_view name;
  StandardItem item;
  std::string_view title;  // "{}" stands for the application's name
};
// Maps the page's names to standard items and default titles. create_default() looks entries up
// here by StandardItem, so each item its default menu uses needs an entry.
constexpr std::array<Predefined, 17> kPredefined = {{
    {"Separator", StandardItem::Separator, ""},
    {"Copy", StandardItem::Copy, "&Copy"},
    {"Cut", StandardItem::Cut, "Cu&t"},
    {"Paste", StandardItem::Paste, "&Paste"},
    {"SelectAll", StandardItem::SelectAll, "Select &All"},
    {"Undo", StandardItem::Undo, "Undo"},
    {"Redo", StandardItem::Redo, "Redo"},
    {"Minimize", StandardItem::Minimize, "&Minimize"},
    {"Maximize", StandardItem::Zoom, "Zoom"},
    {"Fullscreen", StandardItem::ToggleFullScreen, "Toggle Full Screen"},
    {"Hide", StandardItem::Hide, "Hide {}"},
    {"HideOthers", StandardItem::HideOthers, "Hide Others"},
    {"ShowAll", StandardItem::ShowAll, "Show All"},
    {"CloseWindow", StandardItem::CloseWindow, "C&lose Window"},
    {"Quit", StandardItem::Quit, "Quit {}"},
    {"Services", StandardItem::Services, "Services"},
    {"About", StandardItem::About, "About {}"},
}};

// Replaces only the first "{}": with the name Notes, "Quit {}" becomes "Quit Notes", and a title
// without "{}" is kept as it is.
std::string with_name(std::string_view title, const std::string& name) {
  std::string text(title);
  if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// A nested item sent as its own options says its kind by the options it has.
Kind kind_of_options(const Json& options) {
  // Checked in this order, so options with both `checked` and `items` make a Check, which build()
  // then refuses for holding items.
  if (options.contains("item")) return Kind::Predefined;
  if (options.contains("checked")) return Kind::Check;
  if (options.contains("icon") || options.contains("nativeIcon")) return Kind::Icon;
  if (options.contains("items")) return Kind::Submenu;
  return Kind::MenuItem;
}

Error option_error(std::string_view key, const Refusal& refusal, const Json& value) {
  return Error{"invalid menu option `" + std::string(key) + "`: " + veyra::describe(refusal, value)};
}

// A missing or null option reads as empty, so null takes the default. A value of the wrong type is
// refused with the option's key in the message.
template <class T>
Result<std::optional<T>> option(const Json& options, std::string_view key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::optional<T>();
  T value{};
  if (auto read = read_value(*found, value); !read)
    return std::unexpected(option_error(key, read.error(), *found));
  return std::optional<T>(std::move(value));
}

Result<std::shared_ptr<const MenuIcon>> icon_of(const CommandContext& context, const Json& value) {
  // Null gives the empty pointer, which clears an icon. Otherwise the image's pixels are copied
  // into the icon along with its width and height.
  if (value.is_null()) return std::shared_ptr<const MenuIcon>();
  auto image = image::from_arg(context, value);
  if (!image) return std::unexpected(image.error());
  const auto pixels = (*image)->rgba();
  return std::make_shared<const MenuIcon>(MenuIcon{std::vector<std::uint8_t>(pixels.begin(), pixels.end()),
                                                   (*image)->width(), (*image)->height()});
}

MenuEntry entry_of(const MenuNode& node, const AboutInfo& about) {
  // Indexed by Kind, so this array follows the enum's order; a Menu and a Submenu both become
  // submenu entries.
  static constexpr std::array<MenuEntry::Kind, 6> kEntryKinds = {
      MenuEntry::Kind::Submenu, MenuEntry::Kind::Submenu, MenuEntry::Kind::Item,
      MenuEntry::Kind::Check,   MenuEntry::Kind::Icon,    MenuEntry::Kind::Predefined};
  MenuEntry entry;
  entry.kind = kEntryKinds[static_cast<std::size_t>(node.kind)];
  entry.id = node.id;
  entry.text = node.text;
  entry.enabled = node.enabled;
  entry.checked = node.checked;
  entry.accelerator = node.accelerator;
  entry.action = node.action;
  entry.icon = node.icon;
  // Only About items carry the application's name and version.
  if (node.action == StandardItem::About) entry.about = about;
  // An item held in several places becomes a separate entry in each; insert() bounds the depth of
  // this recursion by kMaxMenuDepth.
  for (const auto& item : node.items()) entry.items.push_back(entry_of(*item, about));
  return entry;
}

// The root's own fields are not sent, only its items.
MenuEntries entries_of(const MenuNode& menu, const AboutInfo& about) {
  MenuEntries entries;
  for (const auto& item : menu.items()) entries.push_back(entry_of(*item, about));
  return entries;
}

AboutInfo about_of(const AppHandle& app) {
  return {app.package_info().name, app.package_info().version.to_string()};
}

// Depth-first in item order, going down into containers but matching only items that are not
// containers. Ids come from the page and may repeat, so the first match wins.
MenuNode* find_item(MenuNode& tree, std::string_view id) {
  for (const auto& item : tree.items()) {
    if (item->id == id && !is_container(item->kind)) return item.get();
    if (auto* found = find_item(*item, id)) return found;
  }
  return nullptr;
}

}  // namespace

std::string_view kind_text(Kind kind) {
  return kKinds[static_cast<std::size_t>(kind)].first;
}

Read read_value(const Json& value, Kind& out) {
  std::string text;
  if (auto read = veyra::read_value(value, text); !read) return read;
  const auto found = std::ranges::find(kKinds, text, &std::pair<std::string_view, Kind>::first);
  if (found == kKinds.end())
    return bad_value("unknown menu kind `" + text +
                     "`, expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
  out = found->second;
  return {};
}

Read read_value(const Json& value, ItemRef& out) {
  // Example: [5, "Check"] reads as rid 5 of kind Check. Any other shape or length is refused
  // before either element is read.
  if (!value.is_array() || value.size() != 2) return wrong_type("a menu item as [rid, kind]");
  Rid rid;
  if (auto read = veyra::read_value(value[0], rid); !read) return refused_in(std::move(read), "in its rid");
  if (auto read = read_value(value[1], out.kind); !read) return refused_in(std::move(read), "in its kind");
  out.rid = rid.value;
  return {};
}

std::span<const Command> MenuService::commands() const {
  return kCommands;
}

Result<void> MenuService::initialize(AppHandle& app, const Json&) {
  // Routes the app's menu events, each with a window label and an item id, to activated().
  app.on_menu_event([this](const AppHandle& handle, std::string_view window, const std::string& id) {
    activated(handle, window, id);
  });
  return {};
}

Result<std::shared_ptr<MenuNode>> MenuService::node(CommandContext& context, Rid rid,
                                                    std::optional<Kind> kind) {
  // Looks the rid up among the calling page's resources. When `kind` is given, a node of another
  // kind is refused with both kind names.
  auto found = context.app().resources().get<MenuNode>(context.page(), rid.value);
  if (!found) return found;
  if (kind && (*found)->kind != *kind)
    return fail("resource id " + std::to_string(rid.value) + " is a " +
                std::string(kind_text((*found)->kind)) + ", not a " + std::string(kind_text(*kind)));
  return found;
}

Result<std::shared_ptr<MenuNode>> MenuService::container(CommandContext& context, Rid rid, Kind kind) {
  auto found = node(context, rid, kind);
  // Tests the asked kind, which node() has already matched to the node's own, so only Menu and
  // Submenu handles pass.
  if (found && !is_container(kind)) return fail("a " + std::string(kind_text(kind)) + " holds no items");
  return found;
}

// Level 1 is the root a command builds and each nested options object is one level lower. A
// container at level kMaxMenuDepth + 1 is refused before its options are read.
Result<std::shared_ptr<MenuNode>> MenuService::build(CommandContext& context, Kind kind, const Json& options,
                                                     std::size_t level, Made& made) {
  // Refused before going further down: the page's options may nest deeper than any walk may recurse.
  if (is_container(kind) && level > kMaxMenuDepth) return std::unexpected(too_deep());
  if (!options.is_null() && !options.is_object()) return fail("invalid menu options: expected an object");
  // Null options act as an empty object, so every field takes its default.
  const Json& o = options.is_null() ? Json::object() : options;
  auto built = std::make_shared<MenuNode>(kind);
  MenuNode& node = *built;
  auto id = option<std::string>(o, "id");
  if (!id) return std::unexpected(id.error());
  // The fallback string is built even when the page gives an id, so next_id_ advances on every
  // build and no two generated ids are equal.
  node.id = id->value_or("__menu_" + std::to_string(next_id_++));
  auto text = option<std::string>(o, "text");
  auto enabled = option<bool>(o, "enabled");
  auto checked = option<bool>(o, "checked");
  auto accelerator = option<std::string>(o, "accelerator");
  // All four options are read before any refusal, and the first failing one in this order is the
  // one reported.
  if (!text) return std::unexpected(text.error());
  if (!enabled) return std::unexpected(enabled.error());
  if (!checked) return std::unexpected(checked.error());
  if (!accelerator) return std::unexpected(accelerator.error());
  node.text = text->value_or("");
  node.enabled = enabled->value_or(true);
  node.checked = checked->value_or(false);
  if (const auto& shortcut = *accelerator) {
    auto parsed = parse_accelerator(*shortcut);
    if (!parsed) return std::unexpected(parsed.error());
    node.accelerator = std::move(*parsed);
  }
  // An icon is read only for Icon and Submenu nodes; other kinds ignore the key.
  if (const auto icon = o.find("icon"); icon != o.end() && (kind == Kind::Icon || kind == Kind::Submenu)) {
    auto read = icon_of(context, *icon);
    if (!read) return std::unexpected(read.error());
    node.icon = std::move(*read);
  }
  if (kind == Kind::Predefined) {
    const auto item = o.find("item");
    if (item == o.end()) return fail("a Predefined menu item needs its `item`");
    // A name, or {name: options} for the items that take options.
    const std::string name = item->is_string()                        ? item->get<std::string>()
                             : item->is_object() && item->size() == 1 ? item->begin().key()
                                                                      : "";
    const auto known = std::ranges::find(kPredefined, name, &Predefined::name);
    if (known == kPredefined.end()) return fail("unknown predefined menu item " + item->dump());
    node.action = known->item;
    // `*text` and `*accelerator` are empty when the page gave none. In that case the standard
    // title is used, with the product name in place of "{}", along with the item's usual
    // accelerator.
    if (!*text) node.text = with_name(known->title, context.app().config().product_name);
    if (!*accelerator) node.accelerator = usual_accelerator(known->item);
  }
  if (const auto items = o.find("items"); items != o.end() && !items->is_null()) {
    if (!is_container(kind)) return fail("a " + std::string(kind_text(kind)) + " holds no items");
    // Children are built one level down and inserted in one step, so insert() checks the new
    // node's bounds with every child in place, including reused existing nodes.
    auto read = read_items(context, *items, level + 1, made);
    if (!read) return std::unexpected(read.error());
    if (auto held = node.insert(0, *read); !held) return std::unexpected(held.error());
  }
  // Pushed after its children, so `made` holds every node of the command with children first; none
  // is registered before keep().
  made.push_back(built);
  return built;
}

Result<std::vector<std::shared_ptr<MenuNode>>> MenuService::read_items(CommandContext& context,
                                                                       const Json& items, std::size_t level,
                                                                       Made& made) {
  if (!items.is_array()) return fail("invalid menu items: expected a sequence");
  std::vector<std::shared_ptr<MenuNode>> read;
  for (const auto& element : items) {
    std::shared_ptr<MenuNode> item;
    // A [rid, kind] pair reuses a node the page already holds, which is how one item comes to sit
    // in several menus; an object builds a new node.
    if (element.is_array()) {
      ItemRef ref;
      if (auto done = read_value(element, ref); !done)
        return fail("invalid menu item: " + veyra::describe(done.error(), element));
      auto found = node(context, Rid{ref.rid}, ref.kind);
      if (!found) return std::unexpected(found.error());
      item = std::move(*found);
    } else if (element.is_object()) {
      auto built = build(context, kind_of_options(element), element, level, made);
      if (!built) return std::unexpected(built.error());
      item = std::move(*built);
    } else {
      return fail("invalid menu item " + element.dump() + ": expected [rid, kind] or the item's options");
    }
    read.push_back(std::move(item));
  }
  return read;
}

void MenuService::keep(CommandContext& context, const Made& made) {
  // Runs only after the command has succeeded; each node's rid becomes its handle in the calling
  // page.
  for (const auto& node : made) node->rid = context.app().resources().add(context.page(), node);
}

Json MenuService::describe(CommandContext& context, const std::shared_ptr<MenuNode>& item) {
  // A page that closed its handle of an item it can still reach gets a new one.
  auto held = context.app().resources().get<MenuNode>(context.page(), item->rid);
  // Registers the item again when its rid no longer leads to this very node in the page, then
  // answers [rid, id, kind].
  if (!held || *held != item) item->rid = context.app().resources().add(context.page(), item);
  return Json::array({item->rid, item->id, kind_text(item->kind)});
}

void MenuService::refresh(const AppHandle& app) {
  const AboutInfo about = about_of(app);
  // Sends the whole app menu and each window menu again; popups shown earlier are left as they
  // are.
  if (app_menu_) (void)app.set_menu(entries_of(*app_menu_, about));
  // A window that no longer exists, or that refuses its menu, is dropped from window_menus_.
  // erase() returns the next entry, so the loop must not advance past it.
  for (auto shown = window_menus_.begin(); shown != window_menus_.end();) {
    auto window = app.get_webview_window(shown->first);
    if (!window || !window->set_menu(entries_of(*shown->second, about))) {
      shown = window_menus_.erase(shown);
      continue;
    }
    ++shown;
  }
}

void MenuService::activated(const AppHandle&, std::string_view window, const std::string& id) {
  std::vector<MenuNode*> roots;
  // The window's popup is searched first, then the window's own menu, or the app menu when the
  // window has none.
  if (const auto popup = popups_.find(window); popup != popups_.end()) roots.push_back(popup->second.get());
  if (const auto own = window_menus_.find(window); own != window_menus_.end())
    roots.push_back(own->second.get());
  else if (app_menu_)
    roots.push_back(app_menu_.get());
  for (MenuNode* root : roots) {
    MenuNode* item = find_item(*root, id);
    if (item == nullptr) continue;
    // The platform has toggled the shown item already.
    if (item->kind == Kind::Check) item->checked = !item->checked;
    // The channel set by create() receives the item's id. The first root holding a matching item
    // ends the search, even when that item has no handler.
    if (item->handler) (void)item->handler->send(Json(item->id));
    return;
  }
}

Result<Json> MenuService::create(CommandContext& context, Kind kind, std::optional<Json> options) {
  // The channel is read first, so a command without one builds nothing. It goes to the returned
  // node alone, not to items built from its options.
  auto handler = context.channel("handler");
  if (!handler) return std::unexpected(handler.error());
  Made made;
  auto built = build(context, kind, options.value_or(Json()), 1, made);
  if (!built) return std::unexpected(built.error());
  (*built)->handler = std::move(*handler);
  keep(context, made);
  return Json::array({(*built)->rid, (*built)->id});
}

Result<Json> MenuService::create_default(CommandContext& context) {
  const auto& config = context.app().config();
  Made made;
  // Built at levels 1, 2 and 3 for the root, its submenus and their items, matching where each one
  // ends up.
  auto root = build(context, Kind::Menu, Json::object(), 1, made);
  if (!root) return std::unexpected(root.error());
  for (const auto& submenu : default_menu(config.product_name, context.app().package_info())) {
    Json options{{"text", submenu.title}};
    if (!submenu.id.empty()) options["id"] = submenu.id;
    auto sub = build(context, Kind::Submenu, options, 2, made);
    if (!sub) return std::unexpected(sub.error());
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const auto& item : submenu.items) {
      // Looked up by StandardItem. The item's own title is passed as `text`, so the table's title
      // is not used here.
      const auto known = std::ranges::find(kPredefined, item.kind, &Predefined::item);
      auto built = build(context, Kind::Predefined, {{"item", known->name}, {"text", item.title}}, 3, made);
      if (!built) return std::unexpected(built.error());
      items.push_back(std::move(*built));
    }
    // Each submenu is filled first and then appended to the root, so insert() checks the bounds
    // with the full submenu and the order of default_menu is kept.
    if (auto held = (*sub)->insert(0, items); !held) return std::unexpected(held.error());
    if (auto held = (*root)->insert((*root)->items().size(), {*sub}); !held)
      return std::unexpected(held.error());
  }
  keep(context, made);
  return Json::array({(*root)->rid, (*root)->id});
}

Result<void> MenuService::add_items(CommandContext& context, Rid rid, Kind kind, const Json& items,
                                    std::optional<std::size_t> position) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  const std::size_t held = (*menu)->items().size();
  // `position` may equal the item count, which appends; anything larger is refused before any
  // options are built.
  if (position && *position > held)
    return fail("position " + std::to_string(*position) + " is past the end of a menu of " +
                std::to_string(held) + " items");
  Made made;
  // Counted from this menu: the level only bounds the walk of the options; insert() judges the trees.
  auto read = read_items(context, items, 2, made);
  if (!read) return std::unexpected(read.error());
  // With no position, the items go after the last item held before this call.
  if (auto done = (*menu)->insert(position.value_or(held), *read); !done)
    return std::unexpected(done.error());
  // New nodes get handles only after insert() has accepted them; the shown menus are then sent
  // again.
  keep(context, made);
  refresh(context.app());
  return {};
}

Result<void> MenuService::append(CommandContext& context, Rid rid, Kind kind, Json items) {
  return add_items(context, rid, kind, items, std::nullopt);
}

Result<void> MenuService::prepend(CommandContext& context, Rid rid, Kind kind, Json items) {
  return add_items(context, rid, kind, items, 0);
}

Result<void> MenuService::insert(CommandContext& context, Rid rid, Kind kind, Json items,
                                 std::size_t position) {
  return add_items(context, rid, kind, items, position);
}

Result<void> MenuService::remove(CommandContext& context, Rid rid, Kind kind, ItemRef item) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  auto removed = node(context, Rid{item.rid}, item.kind);
  if (!removed) return std::unexpected(removed.error());
  const auto& held = (*menu)->items();
  // Removes the first place where this menu holds the node, so a node held twice stays held once.
  const auto found = std::ranges::find(held, *removed);
  if (found == held.end())
    return fail("the " + std::string(kind_text(item.kind)) + " is not an item of this menu");
  (*menu)->erase(static_cast<std::size_t>(found - held.begin()));
  refresh(context.app());
  return {};
}

Result<Json> MenuService::remove_at(CommandContext& context, Rid rid, Kind kind, std::size_t position) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  // A position past the end answers null rather than failing.
  if (position >= (*menu)->items().size()) return Json(nullptr);
  auto item = (*menu)->erase(position);
  refresh(context.app());
  // describe() gives the removed item a fresh handle if the page had closed its old one, so the
  // item stays reachable.
  return describe(context, item);
}

Result<Json> MenuService::items(CommandContext& context, Rid rid, Kind kind) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  Json answer = Json::array();
  // Listing may register fresh handles for items whose handles the page had closed.
  for (const auto& item : (*menu)->items()) answer.push_back(describe(context, item));
  return answer;
}

Result<Json> MenuService::get(CommandContext& context, Rid rid, Kind kind, std::string id) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  // Searches only this menu's own items, containers included, and answers the first one with a
  // matching id, or null.
  for (const auto& item : (*menu)->items())
    if (item->id == id) return describe(context, item);
  return Json(nullptr);
}

Result<void> MenuService::popup(CommandContext& context, Rid rid, Kind kind,
                                std::optional<std::string> window, std::optional<Json> at) {
  auto menu = container(context, rid, kind);
  if (!menu) return std::unexpected(menu.error());
  std::optional<MenuPosition> position;
  if (at) {
    // `at` must be an object with exactly one key, Physical or Logical, whose value holds x and y
    // read as numbers: {"Logical": {"x": 10, "y": 20}} gives a logical position at 10, 20.
    const bool physical = at->contains("Physical");
    const Json* point = at->is_object() && at->size() == 1 && (physical || at->contains("Logical"))
                            ? &(*at)[physical ? "Physical" : "Logical"]
                            : nullptr;
    double x = 0;
    double y = 0;
    if (point == nullptr || !point->is_object() || !point->contains("x") || !point->contains("y") ||
        !read_value((*point)["x"], x) || !read_value((*point)["y"], y))
      return fail("invalid args `at` for command `popup`: expected {Logical: {x, y}} or {Physical: {x, y}}");
    position = MenuPosition{x, y, physical};
  }
  // The target window defaults to the one that sent the command.
  const std::string label = window.value_or(context.window_label());
  auto target = context.app().get_webview_window(label);
  if (!target) return fail("window `" + label + "` does not exist");
  auto shown = target->popup_menu(entries_of(**menu, about_of(context.app())), position);
  // Remembered per window only once shown, so activated() can find the items of the latest popup
  // for that window.
  if (shown) popups_[label] = *menu;
  return shown;
}

Result<void> MenuService::set_as_app_menu(CommandContext& context, Rid rid) {
  auto menu = node(context, rid, Kind::Menu);
  if (!menu) return std::unexpected(menu.error());
  // Only a Menu can be the app menu; a window's own menu takes precedence over it in activated().
  app_menu_ = *menu;
  refresh(context.app());
  return {};
}

Result<void> MenuService::set_as_window_menu(CommandContext& context, Rid rid,
                                             std::optional<std::string> window) {
  auto menu = node(context, rid, Kind::Menu);
  if (!menu) return std::unexpected(menu.error());
  const std::string label = window.value_or(context.window_label());
  if (!context.app().get_webview_window(label)) return fail("window `" + label + "` does not exist");
  // The window must exist at this point; refresh() drops the entry once it no longer does.
  window_menus_[label] = *menu;
  refresh(context.app());
  return {};
}

Result<void> MenuService::set_as_nsapp_menu(CommandContext& context, Rid rid) {
  auto menu = node(context, rid, Kind::Submenu);
  // Only checks that the handle is a Submenu; nothing is changed.
  if (!menu) return std::unexpected(menu.error());
  return {};
}

Result<std::string> MenuService::text(CommandContext& context, Rid rid, Kind kind) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  if (kind == Kind::Menu) return fail("a Menu has no text");
  // Answers display_title() of the stored text, while set_text() stores the page's text unchanged.
  return display_title((*item)->text);
}

Result<void> MenuService::set_text(CommandContext& context, Rid rid, Kind kind, std::string text) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  if (kind == Kind::Menu) return fail("a Menu has no text");
  (*item)->text = std::move(text);
  refresh(context.app());
  return {};
}

Result<bool> MenuService::is_enabled(CommandContext& context, Rid rid, Kind kind) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  // Menu and Predefined nodes are refused; the other kinds keep an enabled flag.
  if (kind == Kind::Menu || kind == Kind::Predefined)
    return fail("a " + std::string(kind_text(kind)) + " cannot be enabled or disabled");
  return (*item)->enabled;
}

Result<void> MenuService::set_enabled(CommandContext& context, Rid rid, Kind kind, bool enabled) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  if (kind == Kind::Menu || kind == Kind::Predefined)
    return fail("a " + std::string(kind_text(kind)) + " cannot be enabled or disabled");
  (*item)->enabled = enabled;
  refresh(context.app());
  return {};
}

Result<void> MenuService::set_accelerator(CommandContext& context, Rid rid, Kind kind,
                                          std::optional<std::string> accelerator) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  if (kind != Kind::MenuItem && kind != Kind::Check && kind != Kind::Icon)
    return fail("a " + std::string(kind_text(kind)) + " has no accelerator");
  // An absent accelerator clears the one the item had.
  std::optional<KeyCombo> parsed;
  if (accelerator) {
    auto read = parse_accelerator(*accelerator);
    if (!read) return std::unexpected(read.error());
    parsed = std::move(*read);
  }
  (*item)->accelerator = std::move(parsed);
  refresh(context.app());
  return {};
}

Result<bool> MenuService::is_checked(CommandContext& context, Rid rid) {
  auto item = node(context, rid, Kind::Check);
  if (!item) return std::unexpected(item.error());
  return (*item)->checked;
}

Result<void> MenuService::set_checked(CommandContext& context, Rid rid, bool checked) {
  auto item = node(context, rid, Kind::Check);
  if (!item) return std::unexpected(item.error());
  (*item)->checked = checked;
  refresh(context.app());
  return {};
}

Result<void> MenuService::set_icon(CommandContext& context, Rid rid, Kind kind, Json icon) {
  auto item = node(context, rid, kind);
  if (!item) return std::unexpected(item.error());
  if (kind != Kind::Icon && kind != Kind::Submenu)
    return fail("a " + std::string(kind_text(kind)) + " has no icon");
  // Null removes the icon, since icon_of() gives an empty pointer for it.
  auto read = icon_of(context, icon);
  if (!read) return std::unexpected(read.error());
  (*item)->icon = std::move(*read);
  refresh(context.app());
  return {};
}

}  // namespace veyra::menu
