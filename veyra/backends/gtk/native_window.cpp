/*
 * Wraps one GTK top-level window holding a web view: framework settings, actions and flags become
 * GTK calls, and GTK signals become window events for the observer. The constructor packs the web
 * view into a vertical box that can later take a menu bar above it, applies the settings and
 * connects the signals, then loads the page. The bar's height is kept in menu_bar_height_ and
 * enters the sizes: sizes the caller gives or gets back are the page's, while the sizes given to
 * GTK include the bar. Once the destroy signal has run, destroyed_ turns most calls into no-ops,
 * and the destructor destroys the window only when GTK has not.
 */
#include "veyra/backends/gtk/native_window.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string_view>

namespace veyra::gtk {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 99.5 gives 100 and -0.5 gives -1.
int pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

NativeWindow* self_of(gpointer data) {
  return static_cast<NativeWindow*>(data);
}

// Dark when the application prefers the dark variant or the theme's name ends in -dark or :dark; a
// missing name counts as light.
Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const std::string theme = name != nullptr ? name : "";
  g_free(name);
  const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace

NativeWindow::NativeWindow(NativeId id, const WindowSpec& spec, WebContext& context, WindowObserver& observer,
                           GtkWindow* parent)
    : id_(id),
      label_(spec.settings.label),
      observer_(observer),
      window_(GObjectRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      web_(id, spec, context, observer) {
  content_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the box's end, so a bar packed at its start later sits above the page.
  gtk_box_pack_end(GTK_BOX(content_box_), web_.widget(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_.get()), content_box_);
  // Only the contents are shown; the window itself waits for a show action.
  gtk_widget_show_all(content_box_);
  // Settings and icon come before any handler is connected, so the changes they make send the
  // observer nothing.
  apply_window_settings(spec.settings, parent);
  if (spec.icon) apply_icon(*spec.icon);

  GtkWidget* widget = GTK_WIDGET(window_.get());
  // Each handler gets this object as its data; the connections are kept in signals_, which the
  // destructor clears before it destroys the window.
  signals_.push_back(connect_signal(widget, "delete-event", &NativeWindow::on_delete, this));
  signals_.push_back(connect_signal(widget, "destroy", &NativeWindow::on_destroy, this));
  signals_.push_back(connect_signal(widget, "configure-event", &NativeWindow::on_configure, this));
  signals_.push_back(connect_signal(widget, "focus-in-event", &NativeWindow::on_focus_in, this));
  signals_.push_back(connect_signal(widget, "focus-out-event", &NativeWindow::on_focus_out, this));
  signals_.push_back(connect_signal(widget, "notify::scale-factor", &NativeWindow::on_scale_factor, this));
  signals_.push_back(connect_signal(widget, "realize", &NativeWindow::on_realize, this));
  signals_.push_back(connect_signal(widget, "map", &NativeWindow::on_map, this));
  signals_.push_back(connect_signal(widget, "window-state-event", &NativeWindow::on_window_state, this));
  // The two desktop properties watched are the ones current_theme reads.
  GtkSettings* desktop = gtk_settings_get_default();
  signals_.push_back(
      connect_signal(desktop, "notify::gtk-application-prefer-dark-theme", &NativeWindow::on_theme, this));
  signals_.push_back(connect_signal(desktop, "notify::gtk-theme-name", &NativeWindow::on_theme, this));

  // The page loads last, once the window is fully set up.
  web_.load(spec.url.str());
}

NativeWindow::~NativeWindow() {
  // Torn down with the backend: the window goes quietly, without events.
  web_.stop_reporting();
  // destroyed_ is true when GTK has destroyed the window already, which then is not destroyed
  // again.
  signals_.clear();
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

// Sizes in the settings are the page's; the default size set here has no bar yet, and set_menu_bar
// adds its height later.
void NativeWindow::apply_window_settings(const WindowSettings& s, GtkWindow* parent) {
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, pixels(s.width), pixels(s.height));

  // One bound given fills the other side with 0 for a minimum or INT_MAX for a maximum: only
  // max_width 800 gives a maximum of 800 by INT_MAX.
  if (s.min_width || s.min_height) min_size_ = LogicalSize{s.min_width.value_or(0), s.min_height.value_or(0)};
  if (s.max_width || s.max_height)
    max_size_ = LogicalSize{s.max_width.value_or(double(INT_MAX)), s.max_height.value_or(double(INT_MAX))};
  // apply_limits raises the heights by the bar's.
  if (min_size_ || max_size_) apply_limits();

  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_accept_focus(window, s.focusable);
  // Focus on map only for a window that may take focus at all.
  gtk_window_set_focus_on_map(window, s.focus && s.focusable);
  gtk_window_set_keep_above(window, s.always_on_top);
  // Kept in fields because state() and the function hint read them back from here.
  always_on_top_ = s.always_on_top;
  theme_ = s.theme;
  prevent_overflow_ = s.prevent_overflow;
  gtk_window_set_keep_below(window, s.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  // Sticking is only ever turned on; a false setting leaves the window manager's default.
  if (s.visible_on_all_workspaces) gtk_window_stick(window);
  if (parent != nullptr) gtk_window_set_transient_for(window, parent);
  maximizable_ = s.maximizable;
  minimizable_ = s.minimizable;

  if (s.window_classname) {
    // The only way GTK 3 sets WM_CLASS per window; it is deprecated for applications that use one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, s.window_classname->c_str(), s.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // An RGBA visual lets the window's pixels carry alpha; when the screen offers none, the visual
  // stays as it is and the window is still app-paintable.
  if (s.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)));
    if (visual != nullptr) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  // Centring wins over an explicit position, and a position needs both x and y; with only one, the
  // window manager places the window.
  if (s.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else if (s.x && s.y)
    gtk_window_move(window, pixels(*s.x), pixels(*s.y));
  // Called before the window is shown, these take effect when it first maps.
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

// An icon with a zero side or fewer than width × height × 4 bytes is ignored: a 16×16 icon needs
// at least 1024 bytes.
void NativeWindow::apply_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return;
  // Copied: the pixbuf lives on with the window, the caller's pixels do not.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The window takes its own reference, so this one is dropped.
  gtk_window_set_icon(window_.get(), pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// Replaces the bar above the page and grows or shrinks the window by the change in bar height, so
// the page keeps its size. After destroy, a bar handed in is destroyed and nothing else happens; a
// null bar removes the current one.
void NativeWindow::set_menu_bar(GtkWidget* bar) {
  if (destroyed_) {
    if (bar != nullptr) gtk_widget_destroy(bar);
    return;
  }
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_bar_ = nullptr;
  int height = 0;
  if (bar != nullptr) {
    // In a view that asks for no width of its own: a bar wider than the window is clipped at its end,
    // as narrow GTK windows clip it, instead of widening the window past its settings.
    menu_bar_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(menu_bar_), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(viewport), bar);
    gtk_container_add(GTK_CONTAINER(menu_bar_), viewport);
    gtk_box_pack_start(GTK_BOX(content_box_), menu_bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar_);
    // The bar's natural height is what the window grows by: going from no bar to a 24-pixel bar
    // makes a 600-high window 624 high.
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &height);
  }
  const int change = height - menu_bar_height_;
  // The same height as before needs neither new limits nor a resize.
  if (change == 0) return;
  menu_bar_height_ = height;
  // Limits first: a window at its maximum could not grow.
  apply_limits();
  GtkWindow* window = window_.get();
  int width = 0;
  int window_height = 0;
  // A realised window is resized; one not realised yet has its default size changed instead,
  // unless its default height is zero or less, as when none is set.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    gtk_window_get_size(window, &width, &window_height);
    gtk_window_resize(window, width, std::max(1, window_height + change));
  } else {
    gtk_window_get_default_size(window, &width, &window_height);
    if (window_height > 0) gtk_window_set_default_size(window, width, std::max(1, window_height + change));
  }
}

// Null after destroy and before the window is realised.
GdkWindow* NativeWindow::gdk_window() const {
  return destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(window_.get()));
}

// The one rule for sizes and positions, for the getters and the events alike: the inner size is the
// page's, below the menu bar; the outer position and size are the frame's once the window is shown.
NativeWindow::Geometry NativeWindow::geometry() const {
  GtkWindow* window = window_.get();
  GtkWidget* widget = GTK_WIDGET(window);
  Geometry g;
  // GTK sizes are logical, and each is multiplied by the integer scale factor into physical
  // pixels: an 800×600 window at scale 2 with a 24-pixel bar gives an inner size of 1600×1152.
  const int scale = gtk_widget_get_scale_factor(widget);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  height -= menu_bar_height_;
  g.inner_size = {static_cast<std::uint32_t>(std::max(0, width * scale)),
                  static_cast<std::uint32_t>(std::max(0, height * scale))};
  // Until the window is mapped, the outer size is the whole window, bar included, with no frame.
  g.outer_size = {g.inner_size.width,
                  static_cast<std::uint32_t>(std::max(0, (height + menu_bar_height_) * scale))};
  // Once mapped, positions come from the GDK window: its origin, and the frame extents, which take
  // in the window manager's decorations.
  if (GdkWindow* gdk = gdk_window(); gdk != nullptr && gtk_widget_get_mapped(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    g.inner_position = {x * scale, y * scale};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    g.outer_position = {frame.x * scale, frame.y * scale};
    g.outer_size = {static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
                    static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
  } else {
    // An unmapped window reports GTK's position for it as both inner and outer position.
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    g.inner_position = g.outer_position = {x * scale, y * scale};
  }
  return g;
}

// Minimised, maximised and full screen come from the state stored by the last window-state event;
// the other flags are read from GTK or from fields.
WindowState NativeWindow::state() const {
  GtkWindow* window = window_.get();
  GtkWidget* widget = GTK_WIDGET(window);
  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title != nullptr ? title : "";
  state.scale_factor = gtk_widget_get_scale_factor(widget);
  const Geometry g = geometry();
  state.inner_position = g.inner_position;
  state.outer_position = g.outer_position;
  state.inner_size = g.inner_size;
  state.outer_size = g.outer_size;
  // A window's own theme wins over the desktop's.
  state.theme = theme_.value_or(current_theme());
  state.visible = !destroyed_ && gtk_widget_get_visible(widget);
  state.focused = gtk_window_is_active(window);
  state.minimized = (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.maximized = (window_state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = maximizable_;
  state.minimizable = minimizable_;
  state.closable = gtk_window_get_deletable(window);
  state.enabled = gtk_widget_get_sensitive(widget);
  state.always_on_top = always_on_top_;
  state.devtools_open = web_.devtools_open();
  return state;
}

namespace {

// Null when the display has no default seat.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}
}  // namespace

void NativeWindow::act(WindowAction action) {
  // Each action does nothing once the window is destroyed.
  if (destroyed_) return;
  GtkWindow* window = window_.get();
  GtkWidget* widget = GTK_WIDGET(window);
  switch (action) {
    case WindowAction::show:
      gtk_widget_show(widget);
      break;
    case WindowAction::hide:
      gtk_widget_hide(widget);
      break;
    case WindowAction::focus:
      gtk_window_present(window);
      break;
    case WindowAction::maximize:
      gtk_window_maximize(window);
      break;
    case WindowAction::unmaximize:
      gtk_window_unmaximize(window);
      break;
    case WindowAction::minimize:
      gtk_window_iconify(window);
      break;
    case WindowAction::unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowAction::center:
      // The window is first fitted into its work area with no margin, then centred on its
      // monitor's work area by its outer size: 800 wide in a work area from x 0 to 1920 goes to x
      // 560.
      keep_inside_work_area({0, 0});
      {
        GdkDisplay* display = gtk_widget_get_display(widget);
        // The window's own monitor once realised; otherwise the primary one, then the first.
        GdkMonitor* monitor = gdk_window() != nullptr
                                  ? gdk_display_get_monitor_at_window(display, gdk_window())
                                  : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) break;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const WindowState now = state();
        // Outer sizes are physical, so they are divided back by the scale into the logical pixels
        // gtk_window_move takes; a scale below 1 counts as 1.
        const int scale = std::max(1, static_cast<int>(now.scale_factor));
        const int width = static_cast<int>(now.outer_size.width) / scale;
        const int height = static_cast<int>(now.outer_size.height) / scale;
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
      }
      break;
    case WindowAction::request_close:
      gtk_window_close(window);
      break;
    case WindowAction::destroy:
      gtk_widget_destroy(widget);
      break;
    // Starts a move by the window manager as if button 1 had been pressed at the pointer's current
    // position on the screen.
    case WindowAction::start_dragging: {
      GdkDevice* pointer = pointer_of(widget);
      if (pointer == nullptr) break;
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    // Both attention levels set the same urgency hint.
    case WindowAction::attention_informational:
    case WindowAction::attention_critical:
      gtk_window_set_urgency_hint(window, TRUE);
      break;
    case WindowAction::attention_none:
      gtk_window_set_urgency_hint(window, FALSE);
      break;
    case WindowAction::print:
      web_.print();
      break;
    case WindowAction::toggle_devtools:
      web_.toggle_devtools();
      break;
  }
}

// Does nothing and succeeds after destroy. Failures come from content protection, the pointer
// grab, the cursor and the input shape.
Result<void> NativeWindow::set_flag(WindowFlag flag, bool on) {
  if (destroyed_) return {};
  GtkWindow* window = window_.get();
  switch (flag) {
    case WindowFlag::resizable:
      gtk_window_set_resizable(window, on);
      break;
    // Maximise and minimise are withheld through the window manager's function hint, which
    // apply_functions rebuilds from these fields.
    case WindowFlag::maximizable:
      maximizable_ = on;
      apply_functions();
      break;
    case WindowFlag::minimizable:
      minimizable_ = on;
      apply_functions();
      break;
    case WindowFlag::closable:
      gtk_window_set_deletable(window, on);
      apply_functions();
      break;
    case WindowFlag::decorations:
      gtk_window_set_decorated(window, on);
      break;
    case WindowFlag::always_on_top:
      always_on_top_ = on;
      gtk_window_set_keep_above(window, on);
      break;
    case WindowFlag::fullscreen:
      if (on)
        gtk_window_fullscreen(window);
      else
        gtk_window_unfullscreen(window);
      break;
    case WindowFlag::skip_taskbar:
      gtk_window_set_skip_taskbar_hint(window, on);
      break;
    case WindowFlag::content_protected:
      if (on) return fail("an X window's content cannot be protected from capture");
      break;
    case WindowFlag::cursor_grab: {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
      if (seat == nullptr) return fail("the display has no pointer");
      if (!on) {
        gdk_seat_ungrab(seat);
        break;
      }
      GdkWindow* gdk = gdk_window();
      if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window)))
        return fail("the pointer can be grabbed only by a window that is shown");
      // With owner events on, the application's own windows still get the pointer's events as
      // usual.
      if (gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr, nullptr) !=
          GDK_GRAB_SUCCESS)
        return fail("the pointer is grabbed by another window");
      break;
    }
    // Takes effect by setting the current cursor again, as "none" while hidden.
    case WindowFlag::cursor_visible:
      cursor_hidden_ = !on;
      return set_cursor_icon(cursor_name_);
    case WindowFlag::ignore_cursor_events: {
      GdkWindow* gdk = gdk_window();
      if (gdk == nullptr) return fail("the window is not shown yet");
      // An empty input region lets pointer events pass through the window; a null region restores
      // the normal one.
      if (on) {
        cairo_region_t* none = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, none, 0, 0);
        cairo_region_destroy(none);
      } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      }
      break;
    }
  }
  return {};
}

// For the minimum and maximum, no size removes that limit; a size extent without a size does
// nothing.
void NativeWindow::set_extent(WindowExtent extent, std::optional<LogicalSize> size) {
  if (destroyed_) return;
  switch (extent) {
    case WindowExtent::size:
      if (size) {
        // The page's size: the menu bar comes on top.
        gtk_window_resize(window_.get(), std::max(1, pixels(size->width)),
                          std::max(1, pixels(size->height) + menu_bar_height_));
      }
      break;
    case WindowExtent::min_size:
      min_size_ = size;
      apply_limits();
      break;
    case WindowExtent::max_size:
      max_size_ = size;
      apply_limits();
      break;
  }
}

// Sets the limits in one call, with hints only for those set and each height raised by the bar's,
// so the limits stay the page's; with neither set, the hints are cleared. A maximum height at
// INT_MAX, as an unset side from the settings gives, stays INT_MAX instead of overflowing.
void NativeWindow::apply_limits() {
  GdkGeometry limits{};
  int which = 0;
  if (min_size_) {
    limits.min_width = pixels(min_size_->width);
    limits.min_height = pixels(min_size_->height) + menu_bar_height_;
    which |= GDK_HINT_MIN_SIZE;
  }
  if (max_size_) {
    // Widths take no bar, which sits above the page.
    limits.max_width = pixels(max_size_->width);
    const int height = pixels(max_size_->height);
    limits.max_height = height < INT_MAX - menu_bar_height_ ? height + menu_bar_height_ : INT_MAX;
    which |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_.get(), nullptr, &limits, static_cast<GdkWindowHints>(which));
}

void NativeWindow::set_position(LogicalPosition position) {
  // Rounded to whole pixels; ignored after destroy.
  if (!destroyed_) gtk_window_move(window_.get(), pixels(position.x), pixels(position.y));
}

void NativeWindow::set_title(const std::string& title) {
  if (!destroyed_) gtk_window_set_title(window_.get(), title.c_str());
}

void NativeWindow::set_icon(const Icon& icon) {
  if (!destroyed_) apply_icon(icon);
}

// On the web view's own window: the page's pointer lives there. The engine sets the cursor again when
// the pointer moves over a page element that names one.
Result<void> NativeWindow::set_cursor_icon(const std::string& name) {
  if (destroyed_) return {};
  GtkWidget* view = web_.widget();
  GdkDisplay* display = gtk_widget_get_display(view);
  // While the cursor is hidden, the blank "none" cursor is made, and the name asked for is still
  // stored, so showing the cursor again brings it back.
  auto cursor =
      GObjectRef<GdkCursor>::adopt(gdk_cursor_new_from_name(display, cursor_hidden_ ? "none" : name.c_str()));
  // An unknown name leaves the current cursor and the stored name as they were.
  if (!cursor) return fail("the cursor `" + name + "` does not exist on this desktop");
  cursor_name_ = name;
  // Before the view is realised there is no window to set the cursor on; the name is stored all
  // the same.
  if (GdkWindow* gdk = gtk_widget_get_window(view)) gdk_window_set_cursor(gdk, cursor.get());
  return {};
}

// Warps the pointer to a point given in logical pixels from the window's origin; nothing happens
// before the window is realised or without a pointer.
void NativeWindow::set_cursor_position(LogicalPosition position) {
  GdkWindow* gdk = gdk_window();
  GtkWidget* widget = GTK_WIDGET(window_.get());
  GdkDevice* pointer = pointer_of(widget);
  if (gdk == nullptr || pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  gdk_device_warp(pointer, gtk_widget_get_screen(widget), x + pixels(position.x), y + pixels(position.y));
}

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  NativeWindow* self = self_of(data);
  // The whole state is stored for state().
  self->window_state_ = event->new_window_state;
  // Follows the ABOVE bit when this event changes it; otherwise keeps the value last set, so a
  // request the window manager has not answered yet is not lost.
  self->always_on_top_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0 ||
                         (self->always_on_top_ && (event->changed_mask & GDK_WINDOW_STATE_ABOVE) == 0);
  return FALSE;
}

// Shrinks the window to fit the work area of the monitor under its centre, less the margin on each
// side, then moves it inside: at x 1800, a 400-wide window in a 1920-wide area with no margin
// moves to x 1520.
void NativeWindow::keep_inside_work_area(LogicalSize margin) {
  GtkWindow* window = window_.get();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int left = area.x + pixels(margin.width);
  const int top = area.y + pixels(margin.height);
  // At least 1 pixel, even when the margins are wider than the area.
  const int max_width = std::max(1, area.width - 2 * pixels(margin.width));
  const int max_height = std::max(1, area.height - 2 * pixels(margin.height));
  const int new_width = std::min(width, max_width);
  const int new_height = std::min(height, max_height);
  if (new_width != width || new_height != height) gtk_window_resize(window, new_width, new_height);
  const int new_x = std::clamp(x, left, left + max_width - new_width);
  const int new_y = std::clamp(y, top, top + max_height - new_height);
  if (new_x != x || new_y != y) gtk_window_move(window, new_x, new_y);
}

// Sent before GTK destroys the window, on a close from the frame and on request_close alike; the
// observer may prevent it through the request.
gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  NativeWindow* self = self_of(data);
  window_event::CloseRequested request;
  self->observer_.on_window_event(self->id_, request);
  // FALSE lets GTK go on and destroy the window.
  return request.api.prevented() ? TRUE : FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer data) {
  NativeWindow* self = self_of(data);
  // Marked before the observer hears of it, so calls made from its handler find the window
  // destroyed.
  self->destroyed_ = true;
  // What the page still has to answer finds no window to report to.
  self->web_.cancel_questions();
  self->observer_.on_window_destroyed(self->id_);
}

// Events go out only when the page's size or the outer position really changed; configure events
// for anything else send nothing.
gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  NativeWindow* self = self_of(data);
  // GDK has taken the event's size and position already; the getters' rule reads them.
  const Geometry now = self->geometry();
  if (now.inner_size != self->reported_size_) {
    self->reported_size_ = now.inner_size;
    self->observer_.on_window_event(self->id_, window_event::Resized{now.inner_size});
  }
  if (now.outer_position != self->reported_position_) {
    self->reported_position_ = now.outer_position;
    self->observer_.on_window_event(self->id_, window_event::Moved{now.outer_position});
  }
  return FALSE;
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  NativeWindow* self = self_of(data);
  self->observer_.on_window_event(self->id_, window_event::Focused{true});
  return FALSE;
}

gboolean NativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  NativeWindow* self = self_of(data);
  self->observer_.on_window_event(self->id_, window_event::Focused{false});
  return FALSE;
}

void NativeWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  NativeWindow* self = self_of(data);
  // The scale is an integer in GTK 3; the new physical inner size goes with it.
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_.get()));
  self->observer_.on_window_event(self->id_,
                                  window_event::ScaleFactorChanged{scale, self->geometry().inner_size});
}

// The desktop's theme is one for the whole process; a window's own theme reaches the window manager,
// which draws the window's frame in it. GTK sets the desktop's variant when it maps the window and
// whenever the desktop's theme changes, so the window's own is set again after both.
void NativeWindow::apply_theme_variant() {
  GdkWindow* gdk = gdk_window();
  // Only an X11 window takes a variant, and only a window with a theme of its own sets one.
  if (theme_ && gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
    gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(*theme_ == Theme::Dark ? "dark" : "light"));
}

void NativeWindow::on_map(GtkWidget*, gpointer data) {
  self_of(data)->apply_theme_variant();
}

// Each change of the desktop's theme is reported, with the desktop's theme even when the window
// has one of its own.
void NativeWindow::on_theme(GObject*, GParamSpec*, gpointer data) {
  NativeWindow* self = self_of(data);
  self->apply_theme_variant();
  self->observer_.on_window_event(self->id_, window_event::ThemeChanged{current_theme()});
}

void NativeWindow::on_realize(GtkWidget*, gpointer data) {
  NativeWindow* self = self_of(data);
  // The GDK window exists from here on, so the function hint can be set.
  self->apply_functions();
  // Before the window is mapped, so that it never shows where it would overflow.
  if (self->prevent_overflow_) {
    // The setting is either a margin or a flag: a margin turns it on with that margin, true turns
    // it on with none, false leaves the window where it was placed.
    const auto* margin = std::get_if<LogicalSize>(&*self->prevent_overflow_);
    const bool on = margin != nullptr || std::get<bool>(*self->prevent_overflow_);
    if (on) self->keep_inside_work_area(margin != nullptr ? *margin : LogicalSize{0, 0});
  }
}

// An explicit list of the functions the window manager may offer: with GDK_FUNC_ALL the other bits
// would name the ones withheld, which window managers read in more than one way. GTK sets the hint
// itself at realize and whenever the window's deletable flag changes, so it is set again after both.
void NativeWindow::apply_functions() {
  GdkWindow* gdk = gdk_window();
  // Nothing to set before realise; on_realize sets it then.
  if (gdk == nullptr) return;
  int functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (gtk_window_get_deletable(window_.get())) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void NativeWindow::load(const std::string& url) {
  // Page calls do nothing once the window is destroyed.
  if (!destroyed_) web_.load(url);
}

void NativeWindow::evaluate(const std::string& script) {
  if (!destroyed_) web_.evaluate(script);
}

void NativeWindow::await_callback(const std::string& body, std::function<void(bool)> done) {
  // After destroy, `done` is dropped without being called.
  if (!destroyed_) web_.await_callback(body, std::move(done));
}

}  // namespace veyra::gtk
