#pragma once
// Menus in GTK windows: each window shows a menu bar (the window's own menu, else the application's)
// above its page, and pop-up menus over it; the items carry out the standard actions. Main thread
// only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>

#include "veyra/backends/gtk/native_window.hpp"
#include "veyra/core/backend.hpp"
#include "veyra/core/menu.hpp"

namespace veyra::gtk {

class MenuBars {
 public:
  // Called after an item's activation, once a standard item has done its own work (Close Window and
  // Quit are left to the callee).
  using Activated = std::function<void(NativeId window, const MenuEntry& entry)>;
  explicit MenuBars(Activated activated) : activated_(std::move(activated)) {}

  // A new window, before it is first shown, so that it maps at its full size.
  void attach(NativeWindow& window);
  void forget(NativeId id);

  void set_app_menu(const MenuEntries& menu);
  void set_window_menu(NativeId id, std::optional<MenuEntries> menu);
  // False while the window is not shown: nothing to open a menu over.
  bool popup(NativeId id, const MenuEntries& menu, std::optional<MenuPosition> at);

 private:
  struct Shown {
    NativeWindow* window = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    std::optional<MenuEntries> own;  // the window's own menu
    // Held, so that the pointer stays good whatever destroys the menu first (its window does).
    GObjectRef<GtkWidget> popup;
  };
  struct ItemData;

  static void close_popup(Shown& shown);
  void show_bar(NativeId id, Shown& shown, const MenuEntries* menu);
  GtkWidget* build_menu(NativeId id, Shown& shown, const MenuEntries& entries, GtkAccelGroup* accelerators);
  GtkWidget* build_item(NativeId id, Shown& shown, const MenuEntry& entry, GtkAccelGroup* accelerators);
  static void on_activate(GtkMenuItem* item, gpointer data);
  void carry_out(NativeId id, const MenuEntry& entry);

  Activated activated_;
  MenuEntries app_menu_;
  std::map<NativeId, Shown> windows_;
};

}  // namespace veyra::gtk
