#pragma once
// The GTK backend's dialogs and desktop-wide keys. Main thread only.
//
// A dialog is modal for its own window alone: each window that shows one gets a window group of its
// own, so that the dialog's grab leaves the other windows usable, and the loop never waits for it.
// Keys are grabbed on the X root window, as an X11 desktop lets any client do; Wayland lets none.

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "veyra/core/desktop.hpp"

namespace veyra::gtk {

class GtkDesktop final : public Desktop {
 public:
  // The window of an id, or null when it is gone.
  using FindWindow = std::function<GtkWindow*(NativeId)>;
  explicit GtkDesktop(FindWindow find_window);
  ~GtkDesktop() override;

  void show_message(NativeId window, const MessageDialog& dialog, MessageAnswer answer) override;
  void choose_files(NativeId window, const FileDialog& dialog, FileAnswer answer) override;
  Result<void> can_grab_keys() const override;
  Result<void> grab_key(const KeyCombo& combo, KeyHandler on_key) override;
  void release_key(const KeyCombo& combo) override;

 private:
  struct Grab {
    KeyCombo combo;
    unsigned keycode;
    unsigned mask;
    KeyHandler on_key;
    bool pressed = false;
  };
  static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent* event, gpointer self);

  FindWindow find_window_;
  std::vector<Grab> grabs_;
  GdkWindow* filtered_root_ = nullptr;
};

}  // namespace veyra::gtk
