// Desktop-wide keys as passive grabs on the X root window: the X server then sends the grabbing
// client every press of the combination, whichever window has the focus.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>

#include "veyra/backends/gtk/desktop.hpp"

namespace veyra::gtk {
namespace {

constexpr unsigned kModifierMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_mask(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & KeyCombo::shift) mask |= ShiftMask;
  if (modifiers & KeyCombo::control) mask |= ControlMask;
  if (modifiers & KeyCombo::alt) mask |= Mod1Mask;
  if (modifiers & KeyCombo::super) mask |= Mod4Mask;
  return mask;
}

// A grab names its modifiers exactly, so Caps Lock and Num Lock would each hide the combination:
// every grab is made with and without them.
std::array<unsigned, 4> lock_variants(Display* x) {
  unsigned num_lock = XkbKeysymToModifiers(x, XK_Num_Lock);
  if (num_lock == 0) num_lock = Mod2Mask;
  return {0u, LockMask, num_lock, LockMask | num_lock};
}

std::string describe(const KeyCombo& combo) {
  std::string text;
  if (combo.modifiers & KeyCombo::control) text += "Control+";
  if (combo.modifiers & KeyCombo::alt) text += "Alt+";
  if (combo.modifiers & KeyCombo::shift) text += "Shift+";
  if (combo.modifiers & KeyCombo::super) text += "Super+";
  return text + combo.key;
}

}  // namespace

Result<void> GtkDesktop::can_grab_keys() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return fail(
        "global shortcuts need an X11 session: on Wayland the compositor lets no application grab keys "
        "for the whole desktop");
  return {};
}

Result<void> GtkDesktop::grab_key(const KeyCombo& combo, KeyHandler on_key) {
  if (auto usable = can_grab_keys(); !usable) return usable;
  GdkDisplay* display = gdk_display_get_default();
  if (std::ranges::find(grabs_, combo, &Grab::combo) != grabs_.end())
    return fail(describe(combo) + " is already grabbed");
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const KeySym keysym = XStringToKeysym(combo.key.c_str());
  if (keysym == NoSymbol) return fail("no key is named " + combo.key);
  const KeyCode keycode = XKeysymToKeycode(x, keysym);
  if (keycode == 0) return fail("the keyboard has no key " + combo.key);
  const unsigned mask = x_mask(combo.modifiers);
  const Window root = DefaultRootWindow(x);

  gdk_x11_display_error_trap_push(display);
  for (unsigned locks : lock_variants(x))
    XGrabKey(x, keycode, mask | locks, root, False, GrabModeAsync, GrabModeAsync);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned locks : lock_variants(x)) XUngrabKey(x, keycode, mask | locks, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return fail(describe(combo) + " is taken by another application");
  }
  if (filtered_root_ == nullptr) {
    filtered_root_ = gdk_get_default_root_window();
    gdk_window_add_filter(filtered_root_, &GtkDesktop::on_x_event, this);
  }
  grabs_.push_back({combo, keycode, mask, std::move(on_key)});
  return {};
}

void GtkDesktop::release_key(const KeyCombo& combo) {
  const auto it = std::ranges::find(grabs_, combo, &Grab::combo);
  if (it == grabs_.end()) return;
  GdkDisplay* display = gdk_display_get_default();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned locks : lock_variants(x))
    XUngrabKey(x, int(it->keycode), it->mask | locks, DefaultRootWindow(x));
  gdk_x11_display_error_trap_pop_ignored(display);
  grabs_.erase(it);
}

GdkFilterReturn GtkDesktop::on_x_event(GdkXEvent* native, GdkEvent*, gpointer self) {
  auto& desktop = *static_cast<GtkDesktop*>(self);
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  for (auto& grab : desktop.grabs_) {
    if (grab.keycode != key.keycode) continue;
    if (event->type == KeyPress) {
      if ((key.state & kModifierMasks) != grab.mask) continue;
      // A held key repeats its press; the page hears one.
      if (grab.pressed) return GDK_FILTER_REMOVE;
      grab.pressed = true;
      // A copy: the handler may release the grab.
      KeyHandler handler = grab.on_key;
      handler(KeyState::pressed);
    } else {
      // The modifiers may already be up when the key comes up.
      if (!grab.pressed) continue;
      grab.pressed = false;
      KeyHandler handler = grab.on_key;
      handler(KeyState::released);
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace veyra::gtk
