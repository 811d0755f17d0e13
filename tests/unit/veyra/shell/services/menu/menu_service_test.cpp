// "plugin:menu|…": menu trees of a page on the in-process backend, shown and activated.
#include <gtest/gtest.h>

#include "tests/unit/support/shell_harness.hpp"

namespace veyra {
namespace {

using testing::ShellHarness;

// Every "plugin:menu|" command is listed, plus "plugin:image|new", which the window-menu test
// needs to make an item icon.
std::vector<std::string> menu_commands() {
  std::vector<std::string> keys;
  for (const char* command : {"new",
                              "create_default",
                              "append",
                              "prepend",
                              "insert",
                              "remove",
                              "remove_at",
                              "items",
                              "get",
                              "popup",
                              "set_as_app_menu",
                              "set_as_window_menu",
                              "set_as_windows_menu_for_nsapp",
                              "set_as_help_menu_for_nsapp",
                              "text",
                              "set_text",
                              "is_enabled",
                              "set_enabled",
                              "set_accelerator",
                              "is_checked",
                              "set_checked",
                              "set_icon"})
    keys.push_back(std::string("plugin:menu|") + command);
  keys.push_back("plugin:image|new");
  return keys;
}

// Wraps one harness and a page label: make goes through harness.answer, while call goes through
// harness.call under `label`, turning refusals into strings or error text.
struct MenuPage {
  ShellHarness& harness;
  std::string label = "main";

  // [rid, id] of a new item made with channel `channel`.
  Json make(const std::string& kind, Json options, int channel = 1) {
    // The handler string names the channel that the item's activations are sent to, and the
    // activation test checks that the callback's id equals this number.
    return harness.answer("plugin:menu|new", {{"kind", kind},
                                              {"options", std::move(options)},
                                              {"handler", "__CHANNEL__:" + std::to_string(channel)}});
  }
  Json call(const std::string& command, Json args, std::string* error = nullptr) {
    const auto response = harness.call(label, "plugin:menu|" + command, std::move(args));
    // A JSON answer is returned as it is; any other response is a refusal.
    if (const auto* value = std::get_if<Json>(&response.value)) return *value;
    if (error != nullptr) *error = testing::error_of(response);
    // A refusal comes back as a "refused: …" string, so a comparison against the expected answer
    // fails and shows the reason.
    return Json("refused: " + testing::error_of(response));
  }
  // The ids of a container's items.
  std::vector<std::string> ids(const Json& rid, const std::string& kind) {
    std::vector<std::string> out;
    // Each item in an "items" answer is [rid, id, kind]; index 1 is the id.
    for (const auto& item : call("items", {{"rid", rid}, {"kind", kind}})) out.push_back(item[1]);
    return out;
  }
  // The rids of `levels` Submenus, each the only item of the one before, the top one first.
  std::vector<Json> chain(std::size_t levels) {
    // The chain is built from the bottom up: the deepest Submenu first, and each new Submenu holds
    // the current top and is put in front; chain(3) makes level3, then level2 over it, then
    // level1, giving [level1, level2, level3].
    std::vector<Json> rids{make("Submenu", {{"id", "level" + std::to_string(levels)}})[0]};
    while (rids.size() < levels)
      rids.insert(rids.begin(), make("Submenu", {{"id", "level" + std::to_string(levels - rids.size())},
                                                 {"items", {Json::array({rids.front(), "Submenu"})}}})[0]);
    return rids;
  }
};

// Levels of submenus in shown entries.
std::size_t depth_of(const MenuEntries& entries) {
  // A Submenu counts one level plus the deepest level under it, and other entries count none, so a
  // single chain of 31 submenus gives 31 and the Menu itself is never counted.
  std::size_t deepest = 0;
  for (const auto& entry : entries)
    if (entry.kind == MenuEntry::Kind::Submenu) deepest = std::max(deepest, 1 + depth_of(entry.items));
  return deepest;
}

TEST(MenuService, TreesAreBuiltNestedAndEditedInPlace) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    // The "&" in "&Open" does not come back from the "text" command, which answers "Open".
    const Json existing =
        page.make("MenuItem", {{"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+O"}});
    ASSERT_TRUE(existing.is_array()) << existing;
    EXPECT_EQ(existing[1], "open");
    // Nested items: one already made, as [rid, kind], and others as their own options.
    const Json menu = page.make("Menu", {{"items",
                                          {{{"id", "file"},
                                            {"text", "File"},
                                            {"items",
                                             {Json::array({existing[0], "MenuItem"}),
                                              {{"item", "Separator"}},
                                              {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}}}}}}});
    ASSERT_TRUE(menu.is_array()) << menu;
    // "get" finds an item by id below the menu, inside its submenus too, answers [rid, id, kind],
    // and answers null when no item has that id.
    const Json file = page.call("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "file"}});
    ASSERT_TRUE(file.is_array()) << file;
    EXPECT_EQ(file[2], "Submenu");
    const auto items = page.call("items", {{"rid", file[0]}, {"kind", "Submenu"}});
    ASSERT_EQ(items.size(), 3u);
    // The existing item is held by reference: its rid inside the submenu equals the rid it was
    // made with.
    EXPECT_EQ(items[0], Json::array({existing[0], "open", "MenuItem"}));  // the same resource
    EXPECT_EQ(items[1][2], "Predefined");
    EXPECT_EQ(items[2][2], "Check");
    EXPECT_EQ(page.call("is_checked", {{"rid", items[2][0]}}), true);
    EXPECT_EQ(page.call("text", {{"rid", existing[0]}, {"kind", "MenuItem"}}), "Open");
    EXPECT_EQ(page.call("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "missing"}}), nullptr);

    // Insert positions: the front, the middle, the end; past the end is refused.
    const Json a = page.make("MenuItem", {{"id", "a"}, {"text", "A"}});
    const Json b = page.make("MenuItem", {{"id", "b"}, {"text", "B"}});
    // Prepending a gives [a, open, separator, wrap]; inserting b at position 2 then gives [a,
    // open, b, separator, wrap].
    EXPECT_EQ(
        page.call("prepend",
                  {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {Json::array({a[0], "MenuItem"})}}}),
        nullptr);
    EXPECT_EQ(page.call("insert", {{"rid", file[0]},
                                   {"kind", "Submenu"},
                                   {"items", {Json::array({b[0], "MenuItem"})}},
                                   {"position", 2}}),
              nullptr);
    EXPECT_EQ(page.ids(file[0], "Submenu"),
              (std::vector<std::string>{"a", "open", "b", items[1][1], "wrap"}));
    std::string error;
    // Position 5 would equal the size and append; 6 is refused even when no items are given.
    page.call("insert", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", Json::array()}, {"position", 6}},
              &error);
    EXPECT_EQ(error, "position 6 is past the end of a menu of 5 items");

    // Removing: by item, by position, and an item that is not there.
    EXPECT_EQ(page.call("remove",
                        {{"rid", file[0]}, {"kind", "Submenu"}, {"item", Json::array({a[0], "MenuItem"})}}),
              nullptr);
    // Once a has been removed, removing it again is refused with an error naming its kind.
    page.call("remove", {{"rid", file[0]}, {"kind", "Submenu"}, {"item", Json::array({a[0], "MenuItem"})}},
              &error);
    EXPECT_EQ(error, "the MenuItem is not an item of this menu");
    // From [open, b, separator, wrap], position 1 removes b, and the answer is the removed item,
    // with its id at index 1.
    EXPECT_EQ(page.call("remove_at", {{"rid", file[0]}, {"kind", "Submenu"}, {"position", 1}})[1], "b");
    // A position past the end answers null here, where "insert" answers an error.
    EXPECT_EQ(page.call("remove_at", {{"rid", file[0]}, {"kind", "Submenu"}, {"position", 9}}), nullptr);
    EXPECT_EQ(page.ids(file[0], "Submenu"), (std::vector<std::string>{"open", items[1][1], "wrap"}));

    // Refusals: wrong kind for the rid, a menu inside itself, a Menu as an item, bad accelerators.
    page.call("text", {{"rid", existing[0]}, {"kind", "Check"}}, &error);
    EXPECT_EQ(error, "resource id " + existing[0].dump() + " is a MenuItem, not a Check");
    // A submenu is refused as its own item.
    page.call("append",
              {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {Json::array({file[0], "Submenu"})}}},
              &error);
    EXPECT_EQ(error, "a menu cannot hold itself, directly or through its submenus");
    // A top-level Menu is refused as the item of another menu.
    page.call("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {Json::array({menu[0], "Menu"})}}},
              &error);
    EXPECT_EQ(error, "a Menu cannot be an item of another menu");
    page.call("set_accelerator", {{"rid", existing[0]}, {"kind", "MenuItem"}, {"accelerator", "Hyper+K"}},
              &error);
    EXPECT_EQ(error, "invalid shortcut \"Hyper+K\": unknown key \"Hyper\"");
    // Only containers take items; a MenuItem refuses even an empty list.
    page.call("append", {{"rid", existing[0]}, {"kind", "MenuItem"}, {"items", Json::array()}}, &error);
    EXPECT_EQ(error, "a MenuItem holds no items");
    // An unknown kind is refused while the arguments are parsed, with the command named in the
    // error.
    page.call("new", {{"kind", "Widget"}, {"options", Json::object()}, {"handler", "__CHANNEL__:1"}}, &error);
    EXPECT_TRUE(
        error.starts_with("invalid args `kind` for command `plugin:menu|new`: unknown menu kind `Widget`"))
        << error;

    // After these edits, the item reads back disabled and with its new text.
    EXPECT_EQ(page.call("set_text", {{"rid", existing[0]}, {"kind", "MenuItem"}, {"text", "Open…"}}),
              nullptr);
    EXPECT_EQ(page.call("set_enabled", {{"rid", existing[0]}, {"kind", "MenuItem"}, {"enabled", false}}),
              nullptr);
    EXPECT_EQ(page.call("is_enabled", {{"rid", existing[0]}, {"kind", "MenuItem"}}), false);
    EXPECT_EQ(page.call("text", {{"rid", existing[0]}, {"kind", "MenuItem"}}), "Open…");
  });
}

TEST(MenuService, ATreeOneLevelTooDeepIsRefusedAtEveryWayOfAddingAnItem) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    // The deepest tree allowed: a Menu over 31 levels of submenus, the Menu's own level making 32.
    const std::vector<Json> levels = page.chain(kMaxMenuDepth - 1);
    const Json menu = page.make("Menu", {{"items", {Json::array({levels.front(), "Submenu"})}}});
    ASSERT_TRUE(menu.is_array()) << menu;
    // A null window sets the menu on the calling page's window, "main", which is where the depth
    // is read back.
    ASSERT_EQ(page.call("set_as_window_menu", {{"rid", menu[0]}, {"window", nullptr}}), nullptr);
    // depth_of does not count the Menu's own level, so the shown tree reads 31.
    ASSERT_EQ(depth_of(*harness.backend->window("main")->menu), kMaxMenuDepth - 1);

    const Json bottom = levels.back();
    // A fresh Submenu, given as [rid, kind], that would add a 33rd level under the bottom of the
    // chain.
    const Json submenu = Json::array({page.make("Submenu", {{"text", "One more"}})[0], "Submenu"});
    // A Submenu that holds the whole chain is as deep as the Menu, and allowed.
    const Json beside = page.make("Submenu", {{"items", {Json::array({levels.front(), "Submenu"})}}});
    ASSERT_TRUE(beside.is_array()) << beside;
    Json nested = {{"text", "innermost"}};
    // Each pass wraps the options in one more Submenu, so after 32 passes the options hold 32
    // levels, and the Menu that receives them makes 33.
    for (std::size_t level = 0; level < kMaxMenuDepth; ++level) nested = {{"items", {nested}}};
    const struct {
      const char* way;
      std::string command;
      Json args;
    } cases[] = {
        {"append, into the bottom of a shown tree",
         "append",
         {{"rid", bottom}, {"kind", "Submenu"}, {"items", {submenu}}}},
        {"prepend", "prepend", {{"rid", bottom}, {"kind", "Submenu"}, {"items", {submenu}}}},
        {"insert", "insert", {{"rid", bottom}, {"kind", "Submenu"}, {"items", {submenu}}, {"position", 0}}},
        {"append, the submenu given as its options",
         "append",
         {{"rid", bottom}, {"kind", "Submenu"}, {"items", {{{"items", Json::array()}}}}}},
        {"new, the chain given by rid",
         "new",
         {{"kind", "Menu"},
          {"options", {{"items", {Json::array({beside[0], "Submenu"})}}}},
          {"handler", "__CHANNEL__:1"}}},
        {"new, options nested a level too deep",
         "new",
         {{"kind", "Menu"}, {"options", {{"items", {nested}}}}, {"handler", "__CHANNEL__:1"}}},
    };
    // This rid is taken before the refused calls, so the next item made after them can show
    // whether they took any rids.
    const Json before = page.make("MenuItem", {});
    for (const auto& [way, command, args] : cases) {
      std::string error;
      page.call(command, args, &error);
      // All six ways of adding an item are refused with the same message.
      EXPECT_EQ(error, "a menu tree nests at most 32 levels of menus") << way;
    }
    // Nothing changed: no item went in, the shown menu is the same, and the refused calls made no
    // resources of the items they built.
    EXPECT_EQ(page.call("items", {{"rid", bottom}, {"kind", "Submenu"}}), Json::array());
    EXPECT_EQ(depth_of(*harness.backend->window("main")->menu), kMaxMenuDepth - 1);
    // The next rid is exactly one past this one, so none of the refused calls kept a resource for
    // what it had built.
    EXPECT_EQ(page.make("MenuItem", {})[0], before[0].get<ResourceId>() + 1);

    // Out of the tree, the bottom level takes the submenu; the tree then refuses it as an item.
    ASSERT_EQ(
        page.call("remove_at", {{"rid", levels[levels.size() - 2]}, {"kind", "Submenu"}, {"position", 0}})[0],
        bottom);
    // Detached, the bottom Submenu is its own root, so adding one more level under it is allowed.
    EXPECT_EQ(page.call("append", {{"rid", bottom}, {"kind", "Submenu"}, {"items", {submenu}}}), nullptr);
    std::string error;
    // Put back, the bottom now carries an extra level, and the tree would reach 33, so it is
    // refused.
    page.call("append",
              {{"rid", levels[levels.size() - 2]},
               {"kind", "Submenu"},
               {"items", {Json::array({bottom, "Submenu"})}}},
              &error);
    EXPECT_EQ(error, "a menu tree nests at most 32 levels of menus");
    // A menu held lower in its own tree would hold itself.
    page.call("append",
              {{"rid", levels[levels.size() - 2]},
               {"kind", "Submenu"},
               {"items", {Json::array({levels[3], "Submenu"})}}},
              &error);
    EXPECT_EQ(error, "a menu cannot hold itself, directly or through its submenus");
  });
}

TEST(MenuService, ATreeHoldsABoundedNumberOfItemsEachCountedAsOftenAsItShows) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    Json leaves = Json::array();
    // kMaxMenuItems / 2 - 1 = 2047 leaves; with the Submenu itself counted, the shared Submenu is
    // 2048 items.
    for (std::size_t i = 0; i < kMaxMenuItems / 2 - 1; ++i) leaves.push_back({{"text", "leaf"}});
    const Json shared = Json::array({page.make("Submenu", {{"items", leaves}})[0], "Submenu"});
    // Twice the submenu and its items: exactly the bound.
    const Json menu = page.make("Menu", {{"items", {shared, shared}}});
    ASSERT_TRUE(menu.is_array()) << menu;
    const std::string refused = "a menu tree holds at most 4096 items, an item counted each time it is shown";
    std::string error;
    // A third copy would make 6144, and it is refused.
    page.call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {shared}}}, &error);
    EXPECT_EQ(error, refused);
    // Reached through the menu that holds it twice.
    page.call("append", {{"rid", shared[0]}, {"kind", "Submenu"}, {"items", {{{"text", "leaf"}}}}}, &error);
    EXPECT_EQ(error, refused);
    // Neither refusal added anything to the menu or the Submenu.
    EXPECT_EQ(page.call("items", {{"rid", menu[0]}, {"kind", "Menu"}}).size(), 2u);
    EXPECT_EQ(page.call("items", {{"rid", shared[0]}, {"kind", "Submenu"}}).size(), leaves.size());

    // One item fewer in the shared submenu makes room for two in the menu.
    ASSERT_TRUE(
        page.call("remove_at", {{"rid", shared[0]}, {"kind", "Submenu"}, {"position", 0}}).is_array());
    EXPECT_EQ(page.call("append",
                        {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{{"text", "a"}}, {{"text", "b"}}}}}),
              nullptr);
  });
}

TEST(MenuService, APopupOnAWindowThatIsNotShownIsRefused) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    const Json menu = page.make("Menu", {{"items", {{{"id", "ping"}, {"text", "Ping"}}}}});
    // Each round first shows and unminimizes "other" on the main thread, so only the action under
    // test makes it not shown.
    for (const WindowAction action : {WindowAction::hide, WindowAction::minimize}) {
      harness.backend->call_on_main([&] {
        const auto other = harness.handle().get_webview_window("other");
        ASSERT_TRUE(other->act(WindowAction::show));
        ASSERT_TRUE(other->act(WindowAction::unminimize));
        ASSERT_TRUE(other->act(action));
      });
      std::string error;
      page.call("popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"window", "other"}, {"at", nullptr}}, &error);
      EXPECT_EQ(error, "window `other` is not shown: a menu pops up only over a shown window");
      // The refused popup recorded nothing on the backend's window.
      EXPECT_TRUE(harness.backend->window("other")->popups.empty());
    }
  });
}

TEST(MenuService, AWindowMenuShowsAndItsActivationsReachThePage) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    // The channels 41 and 42 are checked again when the activations arrive.
    const Json save =
        page.make("MenuItem", {{"id", "save"}, {"text", "Save"}, {"accelerator", "Ctrl+Shift+S"}}, 41);
    const Json wrap = page.make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}}, 42);
    // A 2 x 2 icon made from 16 bytes, each 200.
    const Json icon = harness.answer("plugin:image|new",
                                     {{"rgba", std::vector<int>(16, 200)}, {"width", 2}, {"height", 2}});
    const Json menu = page.make("Menu", {{"items",
                                          {{{"id", "file"},
                                            {"text", "File"},
                                            {"items",
                                             {Json::array({save[0], "MenuItem"}),
                                              Json::array({wrap[0], "Check"}),
                                              {{"id", "pic"}, {"text", "Picture"}, {"icon", icon}}}}}}}});
    EXPECT_EQ(page.call("set_as_window_menu", {{"rid", menu[0]}, {"window", nullptr}}), nullptr);

    auto shown = harness.backend->window("main")->menu;
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->size(), 1u);
    const auto& file = shown->front();
    EXPECT_EQ(file.text, "File");
    ASSERT_EQ(file.items.size(), 3u);
    // "Ctrl+Shift+S" is held as the control and shift flags with the key in lower case.
    EXPECT_EQ(file.items[0].accelerator, (KeyCombo{KeyCombo::control | KeyCombo::shift, "s"}));
    EXPECT_EQ(file.items[1].kind, MenuEntry::Kind::Check);
    ASSERT_TRUE(file.items[2].icon);
    EXPECT_EQ(file.items[2].icon->width, 2u);
    // Only the page's own window got the menu.
    EXPECT_FALSE(harness.backend->window("other")->menu.has_value());

    // A change to a shown item shows at once.
    EXPECT_EQ(page.call("set_text", {{"rid", save[0]}, {"kind", "MenuItem"}, {"text", "Save All"}}), nullptr);
    // The shown entry changed without the menu being set again.
    EXPECT_EQ(harness.backend->window("main")->menu->front().items[0].text, "Save All");

    // Activations go to the channel each item was made with, with the item's id.
    ASSERT_TRUE(harness.backend->simulate_menu_item("main", "save"));
    ASSERT_TRUE(harness.backend->simulate_menu_item("main", "wrap"));
    const auto callbacks = harness.callbacks("main");
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].id, 41u);
    EXPECT_EQ(callbacks[0].value, (Json{{"message", "save"}, {"index", 0}}));
    EXPECT_EQ(callbacks[1].id, 42u);
    // Activating the Check flipped it from false to true.
    EXPECT_EQ(page.call("is_checked", {{"rid", wrap[0]}}), true);

    // A pop-up menu at a position in another window.
    EXPECT_EQ(page.call("popup", {{"rid", menu[0]},
                                  {"kind", "Menu"},
                                  {"window", "other"},
                                  {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}}),
              nullptr);
    // Each popup is recorded with its optional position; a "Logical" position is kept with
    // physical set to false.
    const auto popups = harness.backend->window("other")->popups;
    ASSERT_EQ(popups.size(), 1u);
    ASSERT_TRUE(popups[0].second.has_value());
    EXPECT_EQ(popups[0].second->x, 10);
    EXPECT_FALSE(popups[0].second->physical);
    std::string error;
    // A named window that does not exist is refused.
    page.call("set_as_window_menu", {{"rid", menu[0]}, {"window", "nowhere"}}, &error);
    EXPECT_EQ(error, "window `nowhere` does not exist");
    // macOS's Help menu has no counterpart: the call changes nothing.
    const Json submenu = page.call("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "file"}});
    EXPECT_EQ(page.call("set_as_help_menu_for_nsapp", {{"rid", submenu[0]}}), nullptr);
  });
}

TEST(MenuService, TheDefaultMenuAsTheAppMenuAndResourcesGoneWithThePage) {
  ShellHarness harness(menu_commands());
  harness.run_then_exit([&] {
    MenuPage page{harness};
    // create_default needs no arguments and answers [rid, …] of a Menu.
    const Json menu = page.call("create_default", Json::object());
    ASSERT_TRUE(menu.is_array()) << menu;
    std::vector<std::string> titles;
    for (const auto& submenu : page.call("items", {{"rid", menu[0]}, {"kind", "Menu"}}))
      titles.push_back(page.call("text", {{"rid", submenu[0]}, {"kind", "Submenu"}}));
    // The first Submenu takes the application's name, and the rest are the standard titles in this
    // order.
    EXPECT_EQ(titles, (std::vector<std::string>{"kestrel", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(page.call("set_as_app_menu", {{"rid", menu[0]}}), nullptr);
    const auto app_menu = harness.backend->menu();
    ASSERT_EQ(app_menu.size(), 6u);
    const auto& about = app_menu[0].items.front();
    // The About item carries the application version, the same "1.2.3" that the app service
    // answers.
    EXPECT_EQ(about.action, StandardItem::About);
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(about.about->version, "1.2.3");
    // File's first item, Close Window, has the Ctrl+W accelerator.
    EXPECT_EQ(app_menu[1].items.front().accelerator, (KeyCombo{KeyCombo::control, "w"}));

    // The page goes (a new document in its window): its menus' handles go with it, and the
    // application's menu stays.
    const Json item = page.make("MenuItem", {{"text", "Gone soon"}});
    // Navigating "main" to another document ends the page that made the menu resources.
    harness.backend->call_on_main([&] {
      ASSERT_TRUE(
          harness.handle().get_webview_window("main")->navigate(*Url::parse("https://front.test/next")));
    });
    // The empty call_on_main lets the test go on only once the main thread has got to it.
    harness.backend->call_on_main([] {});
    std::string error;
    page.call("text", {{"rid", item[0]}, {"kind", "MenuItem"}}, &error);
    EXPECT_EQ(error, unknown_resource(item[0].get<ResourceId>()));
    page.call("items", {{"rid", menu[0]}, {"kind", "Menu"}}, &error);
    EXPECT_EQ(error, unknown_resource(menu[0].get<ResourceId>()));
    // The application menu remains set after the resources that built it are gone.
    EXPECT_EQ(harness.backend->menu().size(), 6u);
  });
}

TEST(MenuService, QuitAndCloseWindowOfTheShownMenu) {
  ShellHarness harness(menu_commands());
  std::vector<std::string> events;
  // run, unlike run_then_exit, returns the application's exit code, so the test can see what Quit
  // ended it with.
  const int code = harness.run([&](AppHandle app) {
    MenuPage page{harness};
    const Json menu = page.call("create_default", Json::object());
    ASSERT_EQ(page.call("set_as_app_menu", {{"rid", menu[0]}}), nullptr);
    const auto shown = harness.backend->menu();
    harness.backend->call_on_main([&] {
      // The close handler is registered on the main thread and records each close request on
      // "other".
      app.get_webview_window("other")->on_window_event([&](const WindowEvent& event) {
        if (std::holds_alternative<window_event::CloseRequested>(event)) events.push_back("close-requested");
      });
    });
    // File > Close Window asks the window to close, as its close button does.
    ASSERT_TRUE(harness.backend->simulate_menu_item("other", shown[1].items.front().id));
    harness.backend->call_on_main([] {});
    EXPECT_EQ(events, std::vector<std::string>{"close-requested"});
    // Nothing stopped the close, so the request went on to destroy the window.
    EXPECT_TRUE(harness.backend->window("other")->destroyed);
    // The application menu's last item, Quit, ends the application with 0.
    ASSERT_EQ(shown[0].items.back().action, StandardItem::Quit);
    // Quit is activated from "main", and that ends the run whose exit code is checked below.
    ASSERT_TRUE(harness.backend->simulate_menu_item("main", shown[0].items.back().id));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace veyra
