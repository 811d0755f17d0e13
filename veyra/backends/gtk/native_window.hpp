#pragma once
// One GTK window around its web view (web_view.hpp): built from WindowSettings, it carries out the
// window interface (state, actions, flags, geometry), shows a menu bar above the page, and reports its
// events to an observer. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/backends/gtk/gobject_ref.hpp"
#include "veyra/backends/gtk/web_context.hpp"
#include "veyra/backends/gtk/web_view.hpp"
#include "veyra/backends/gtk/window_observer.hpp"
#include "veyra/core/backend.hpp"

namespace veyra::gtk {

class NativeWindow {
 public:
  // `parent`, when given, is the window this one stays above.
  NativeWindow(NativeId id, const WindowSpec& spec, WebContext& context, WindowObserver& observer,
               GtkWindow* parent);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  NativeId id() const { return id_; }
  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_.get(); }
  WebKitWebView* web_view() const { return web_.get(); }
  bool destroyed() const { return destroyed_; }

  // The window interface (window_control.hpp); geometry in logical pixels.
  WindowState state() const;
  void act(WindowAction action);
  Result<void> set_flag(WindowFlag flag, bool on);
  void set_extent(WindowExtent extent, std::optional<LogicalSize> size);
  void set_position(LogicalPosition position);
  void set_title(const std::string& title);
  void set_icon(const Icon& icon);
  Result<void> set_cursor_icon(const std::string& name);
  void set_cursor_position(LogicalPosition position);
  // Runs `body` (see await_callback_body) as an async function of the page and reports, on the main
  // thread, whether it returned true. Not reported when the window goes first.
  void await_callback(const std::string& body, std::function<void(bool)> done);

  // Shows `bar` above the page, in place of the one before (none: no bar). The window and its size
  // limits grow or shrink by the bar's height, so the page keeps the size of the window's settings; the
  // bar sets no minimum width.
  void set_menu_bar(GtkWidget* bar);
  void load(const std::string& url);
  void evaluate(const std::string& script);
  // The address of the top-level document that is loaded now. The engine's own address moves to a new
  // one as soon as a navigation starts; this one moves only when the new document has committed, so
  // a page is never judged by the address of the page that is replacing it.
  const std::string& document_uri() const { return web_.document_uri(); }

 private:
  struct Geometry {
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    PhysicalSize inner_size;
    PhysicalSize outer_size;
  };
  Geometry geometry() const;
  void apply_window_settings(const WindowSettings& settings, GtkWindow* parent);
  void apply_icon(const Icon& icon);
  // The size limits, for the page, plus the menu bar.
  void apply_limits();
  void apply_functions();
  void apply_theme_variant();
  // Keeps the window inside the work area of its monitor, less `margin` on each side.
  void keep_inside_work_area(LogicalSize margin);
  GdkWindow* gdk_window() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static void on_theme(GObject*, GParamSpec*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

  NativeId id_;
  std::string label_;
  WindowObserver& observer_;
  bool destroyed_ = false;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool always_on_top_ = false;
  GdkWindowState window_state_ = GdkWindowState(0);
  std::optional<Theme> theme_;  // the window's own, over the desktop's
  std::optional<LogicalSize> min_size_;
  std::optional<LogicalSize> max_size_;
  std::optional<PreventOverflow> prevent_overflow_;
  bool cursor_hidden_ = false;
  std::string cursor_name_ = "default";
  GtkWidget* menu_bar_ = nullptr;  // the bar in its clipping view; owned by the content box
  int menu_bar_height_ = 0;
  // What the last Resized and Moved events carried.
  PhysicalSize reported_size_;
  PhysicalPosition reported_position_;

  GObjectRef<GtkWindow> window_;
  GtkWidget* content_box_ = nullptr;  // the menu bar over the web view; owned by the window
  WebView web_;
  // Declared after the objects they are connected to, so they are disconnected first.
  std::vector<SignalConnection> signals_;
};

}  // namespace veyra::gtk
