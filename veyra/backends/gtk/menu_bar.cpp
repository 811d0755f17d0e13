/*
 * Builds GTK menu bars and pop-up menus from menu entries and routes their activations back out.
 * MenuBars keeps one Shown record per attached window, keyed by its id. show_bar rebuilds a
 * window's bar and accelerator group from the window's own menu or, lacking one, the application
 * menu. build_menu and build_item call each other down through submenus. Each activatable item
 * carries a heap ItemData that its signal connection frees; on_activate hands a copy of the entry
 * to carry_out, which does the standard action and then calls the activated callback. A window
 * must be attached before set_window_menu or popup can act on it, and forget drops its record.
 */
#include "veyra/backends/gtk/menu_bar.hpp"

namespace veyra::gtk {
namespace {

// Maps the framework's modifier bits onto GDK's for accelerators; Alt is GDK_MOD1_MASK, as on X,
// and no bits give no modifiers.
GdkModifierType modifiers_of(const KeyCombo& combo) {
  unsigned mods = 0;
  if ((combo.modifiers & KeyCombo::control) != 0) mods |= GDK_CONTROL_MASK;
  if ((combo.modifiers & KeyCombo::shift) != 0) mods |= GDK_SHIFT_MASK;
  if ((combo.modifiers & KeyCombo::alt) != 0) mods |= GDK_MOD1_MASK;
  if ((combo.modifiers & KeyCombo::super) != 0) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Standard items that a GTK desktop has no place for.
bool shown_on_linux(const MenuEntry& entry) {
  // An entry without an action compares unequal to each of these, so plain items are always shown.
  return entry.action != StandardItem::Services && entry.action != StandardItem::Hide &&
         entry.action != StandardItem::HideOthers && entry.action != StandardItem::ShowAll;
}

// Makes a 16×16 image from an icon's pixels, read as 8-bit RGBA rows of width × 4 bytes with no
// padding; a 32×32 icon, for example, is halved on each side.
GtkWidget* icon_image(const MenuIcon& icon) {
  // g_bytes_new copies the pixels, and the pixbuf takes its own reference to the bytes, so this
  // reference is dropped right after.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* full =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  // Scaling makes a new pixbuf, so the full-size one is released; the image takes its own
  // reference to the small one.
  GdkPixbuf* small = gdk_pixbuf_scale_simple(full, 16, 16, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  GtkWidget* image = gtk_image_new_from_pixbuf(small);
  g_object_unref(small);
  return image;
}

}  // namespace

// Bound to one item's activate handler: whom to call back, the window whose menu the item is in,
// and the entry to act on.
struct MenuBars::ItemData {
  MenuBars* owner;
  NativeId window;
  MenuEntry entry;  // without its items
};

// Records the window, replacing any record under the same id, and shows the application menu at
// once if one is set; with an empty application menu the window starts with no bar.
void MenuBars::attach(NativeWindow& window) {
  Shown shown;
  shown.window = &window;
  auto& placed = windows_.insert_or_assign(window.id(), std::move(shown)).first->second;
  if (!app_menu_.empty()) show_bar(window.id(), placed, &app_menu_);
}

// Releases the window's reference to its accelerator group and destroys its pop-up before the
// record goes; an unknown id is ignored.
void MenuBars::forget(NativeId id) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return;
  if (found->second.accelerators != nullptr) g_object_unref(found->second.accelerators);
  close_popup(found->second);
  windows_.erase(found);
}

// Windows with a menu of their own keep it; the rest rebuild their bar, and an empty application
// menu removes it.
void MenuBars::set_app_menu(const MenuEntries& menu) {
  app_menu_ = menu;
  for (auto& [id, shown] : windows_)
    if (!shown.own) show_bar(id, shown, app_menu_.empty() ? nullptr : &app_menu_);
}

// Passing no menu drops the window's own, falling back to the application menu, or to no bar when
// that is empty. An id that was never attached is ignored.
void MenuBars::set_window_menu(NativeId id, std::optional<MenuEntries> menu) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return;
  Shown& shown = found->second;
  shown.own = std::move(menu);
  const MenuEntries* showing = shown.own ? &*shown.own : (app_menu_.empty() ? nullptr : &app_menu_);
  show_bar(id, shown, showing);
}

// Rebuilds the whole bar: the old accelerator group is removed from the window and released first,
// so a previous menu's accelerators stop firing. A null menu leaves no group and hands the window
// a null bar, which removes the bar.
void MenuBars::show_bar(NativeId id, Shown& shown, const MenuEntries* menu) {
  GtkWindow* window = shown.window->gtk_window();
  if (shown.accelerators != nullptr) {
    gtk_window_remove_accel_group(window, shown.accelerators);
    g_object_unref(shown.accelerators);
    shown.accelerators = nullptr;
  }
  GtkWidget* bar = nullptr;
  if (menu != nullptr) {
    shown.accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window, shown.accelerators);
    bar = gtk_menu_bar_new();
    // Top-level entries go through build_item directly, so hidden items are dropped here but
    // separators are not collapsed as build_menu collapses them.
    for (const auto& entry : *menu)
      if (GtkWidget* item = build_item(id, shown, entry, shown.accelerators))
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  }
  shown.window->set_menu_bar(bar);
}

// Builds one menu level, collapsing separators: one at the top, one right after another, and one
// at the end are dropped. Cut, Separator, Separator, Copy, Separator gives Cut, Separator, Copy.
// Hidden items are skipped before the separator test, so separators on either side of one still
// collapse.
GtkWidget* MenuBars::build_menu(NativeId id, Shown& shown, const MenuEntries& entries,
                                GtkAccelGroup* accelerators) {
  GtkWidget* menu = gtk_menu_new();
  // A null group, as for pop-ups, means no accelerator is registered or shown.
  if (accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  bool last_was_separator = true;  // no separator at the top
  GtkWidget* trailing = nullptr;
  for (const auto& entry : entries) {
    if (!shown_on_linux(entry)) continue;
    const bool separator = entry.action == StandardItem::Separator;
    if (separator && last_was_separator) continue;
    GtkWidget* item = build_item(id, shown, entry, accelerators);
    if (item == nullptr) continue;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    last_was_separator = separator;
    trailing = separator ? item : nullptr;
  }
  // The last item appended was a separator; destroying it takes it out of the menu.
  if (trailing != nullptr) gtk_widget_destroy(trailing);
  return menu;
}

// Returns the widget for one entry, or null for an entry this desktop hides. Submenu items return
// before any accelerator or activate handler is added, so only leaf items carry ItemData.
GtkWidget* MenuBars::build_item(NativeId id, Shown& shown, const MenuEntry& entry,
                                GtkAccelGroup* accelerators) {
  if (!shown_on_linux(entry)) return nullptr;
  if (entry.action == StandardItem::Separator) return gtk_separator_menu_item_new();
  const std::string text = display_title(entry.text);
  GtkWidget* item = nullptr;
  if (entry.kind == MenuEntry::Kind::Check) {
    item = gtk_check_menu_item_new_with_label(text.c_str());
    // Before the handler is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
  } else if (entry.icon) {
    item = gtk_menu_item_new();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_accel_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(row), icon_image(*entry.icon), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
  } else {
    item = gtk_menu_item_new_with_label(text.c_str());
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.kind == MenuEntry::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(id, shown, entry.items, accelerators));
    return item;
  }
  // A key name GDK does not know gives 0 or GDK_KEY_VoidSymbol; the item then simply has no
  // accelerator.
  if (entry.accelerator && accelerators != nullptr) {
    const guint key = gdk_keyval_from_name(entry.accelerator->key.c_str());
    if (key != 0 && key != GDK_KEY_VoidSymbol)
      gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers_of(*entry.accelerator),
                                 GTK_ACCEL_VISIBLE);
  }
  // The copy's items are cleared, so no nested menu is held by the handler's data.
  MenuEntry copy = entry;
  copy.items.clear();
  auto* data = new ItemData{this, id, std::move(copy)};
  // The destroy notify frees the data when the handler is disconnected or the item destroyed, so
  // rebuilding a bar frees the old items' data.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), data,
      [](gpointer owned, GClosure*) { delete static_cast<ItemData*>(owned); }, GConnectFlags{});
  return item;
}

void MenuBars::on_activate(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  // Copied: the handler may rebuild the menu, and with it this item's data.
  const MenuEntry entry = item->entry;
  item->owner->carry_out(item->window, entry);
}

// An unattached window or an entry without an action skips the standard work; the activated
// callback is called in every case.
void MenuBars::carry_out(NativeId id, const MenuEntry& entry) {
  const auto found = windows_.find(id);
  if (found != windows_.end() && entry.action) {
    GtkWindow* window = found->second.window->gtk_window();
    WebKitWebView* view = found->second.window->web_view();
    // Editing commands go to the page; a window without a web view ignores them.
    const auto edit = [view](const char* command) {
      if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
    };
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    switch (*entry.action) {
      case StandardItem::About:
        // Without about details the dialog gets an empty name and version.
        gtk_show_about_dialog(window, "program-name", entry.about ? entry.about->name.c_str() : "", "version",
                              entry.about ? entry.about->version.c_str() : "", nullptr);
        break;
      case StandardItem::Undo:
        edit(WEBKIT_EDITING_COMMAND_UNDO);
        break;
      case StandardItem::Redo:
        edit(WEBKIT_EDITING_COMMAND_REDO);
        break;
      case StandardItem::Cut:
        edit(WEBKIT_EDITING_COMMAND_CUT);
        break;
      case StandardItem::Copy:
        edit(WEBKIT_EDITING_COMMAND_COPY);
        break;
      case StandardItem::Paste:
        edit(WEBKIT_EDITING_COMMAND_PASTE);
        break;
      case StandardItem::SelectAll:
        edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
      case StandardItem::Minimize:
        gtk_window_iconify(window);
        break;
      case StandardItem::Zoom:
        if (gtk_window_is_maximized(window))
          gtk_window_unmaximize(window);
        else
          gtk_window_maximize(window);
        break;
      case StandardItem::ToggleFullScreen:
        // Full-screen state is read from the GDK window; before the window is realised there is
        // none, and the item then asks for full screen.
        if (native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0)
          gtk_window_unfullscreen(window);
        else
          gtk_window_fullscreen(window);
        break;
      default:
        break;  // Close Window and Quit are the callee's
    }
  }
  activated_(id, entry);
}

// Destroys the menu widget, then drops the held reference; a window without a pop-up is left as it
// is.
void MenuBars::close_popup(Shown& shown) {
  if (shown.popup) gtk_widget_destroy(shown.popup.get());
  shown.popup.reset();
}

// Replaces any open pop-up of the window with a new one built without accelerators. With a
// position it opens there, in page coordinates; without one, at the pointer in the page's window,
// or at the corner when there is no pointer.
bool MenuBars::popup(NativeId id, const MenuEntries& menu, std::optional<MenuPosition> at) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return false;
  Shown& shown = found->second;
  GtkWidget* anchor = GTK_WIDGET(shown.window->web_view());
  GdkWindow* target = gtk_widget_get_window(anchor);
  // GTK would open the menu at a window that is not realised only with a critical warning, and
  // somewhere off the window when it is hidden or minimised.
  if (target == nullptr || !gdk_window_is_viewable(target) ||
      (gdk_window_get_state(gdk_window_get_toplevel(target)) & GDK_WINDOW_STATE_ICONIFIED) != 0)
    return false;
  close_popup(shown);
  shown.popup = GObjectRef<GtkWidget>::retain(build_menu(id, shown, menu, nullptr));
  // Goes with the window.
  gtk_menu_attach_to_widget(GTK_MENU(shown.popup.get()), GTK_WIDGET(shown.window->gtk_window()), nullptr);
  gtk_widget_show_all(shown.popup.get());
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Physical positions are divided by the scale factor into GTK's logical pixels: at scale 2, a
    // physical (300, 100) becomes (150, 50), plus the view's offset in its parent.
    const double scale = at->physical ? gtk_widget_get_scale_factor(anchor) : 1;
    GtkAllocation area{};
    // A widget without a window of its own draws on its parent's: positions count from its corner.
    if (!gtk_widget_get_has_window(anchor)) gtk_widget_get_allocation(anchor, &area);
    rect.x = area.x + static_cast<int>(at->x / scale);
    rect.y = area.y + static_cast<int>(at->y / scale);
  } else if (pointer != nullptr) {
    gdk_window_get_device_position(target, pointer, &rect.x, &rect.y, nullptr);
  }
  // GTK takes the pointer, and the device and time of its grab, from the event that opens a menu, and a
  // page's call comes with none: it gets a press of no button by the seat's pointer.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event holds its own reference to the window, which gdk_event_free releases.
  trigger->button.window = GDK_WINDOW(g_object_ref(target));
  // The time of the event being handled, or GDK_CURRENT_TIME when there is none.
  trigger->button.time = gtk_get_current_event_time();
  if (pointer != nullptr) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(shown.popup.get()), target, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return true;
}

}  // namespace veyra::gtk
