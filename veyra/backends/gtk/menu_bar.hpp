#pragma once
// Menus in GTK windows: each window's content sits in a box under its menu bar (the window's own menu,
// else the application's), so the bar comes and goes without moving the web view to another parent.
// The window grows by the bar's height, so the page keeps the size that its settings give. Main
// thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>

#include "veyra/core/backend.hpp"
#include "veyra/core/menu.hpp"

namespace veyra::gtk {

class MenuBars {
 public:
  // Called after an item's activation, once a standard item has done its own work (Close Window and
  // Quit are left to the callee).
  using Activated = std::function<void(NativeId window, const MenuEntry& entry)>;
  explicit MenuBars(Activated activated) : activated_(std::move(activated)) {}

  // A new window, before it is first shown: its web view moves into the box under its bar.
  void attach(NativeId id, GtkWindow* window);
  void forget(NativeId id);

  void set_app_menu(const MenuEntries& menu);
  void set_window_menu(NativeId id, std::optional<MenuEntries> menu);
  void popup(NativeId id, const MenuEntries& menu, std::optional<MenuPosition> at);

 private:
  struct Shown {
    GtkWindow* window = nullptr;
    GtkWidget* box = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* bar = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    int bar_height = 0;
    std::optional<MenuEntries> own;  // the window's own menu
    GtkWidget* popup = nullptr;
  };
  struct ItemData;

  void show_bar(Shown& shown, const MenuEntries* menu);
  GtkWidget* build_menu(NativeId id, Shown& shown, const MenuEntries& entries, GtkAccelGroup* accelerators);
  GtkWidget* build_item(NativeId id, Shown& shown, const MenuEntry& entry, GtkAccelGroup* accelerators);
  static void on_activate(GtkMenuItem* item, gpointer data);
  void carry_out(NativeId id, const MenuEntry& entry);

  Activated activated_;
  MenuEntries app_menu_;
  std::map<NativeId, Shown> windows_;
};

}  // namespace veyra::gtk
