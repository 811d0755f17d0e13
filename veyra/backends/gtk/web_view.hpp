#pragma once
// The web view of a window: built from the window's settings with the page bridge and the init
// scripts, it loads and evaluates, decides which navigations go on, awaits a page's callbacks, and
// reports its page's bridge messages, new documents and new-window links to the window's observer.
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "veyra/backends/gtk/gobject_ref.hpp"
#include "veyra/backends/gtk/script_reply.hpp"
#include "veyra/backends/gtk/web_context.hpp"
#include "veyra/backends/gtk/window_observer.hpp"
#include "veyra/core/backend.hpp"

namespace veyra::gtk {

class WebView {
 public:
  // Loads nothing yet: the window loads the first address once it is built.
  WebView(NativeId id, const WindowSpec& spec, WebContext& context, WindowObserver& observer);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  WebKitWebView* get() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  void load(const std::string& url);
  void evaluate(const std::string& script);
  // Runs `body` (see await_callback_body) as an async function of the page and reports, on the main
  // thread, whether it returned true. Not reported when the window goes first.
  void await_callback(const std::string& body, std::function<void(bool)> done);
  // After the command that asked has been answered.
  void print();
  void toggle_devtools();
  bool devtools_open() const { return devtools_open_; }
  // The address of the top-level document that is loaded now. The engine's own address moves to a new
  // one as soon as a navigation starts; this one moves only when the new document has committed, so
  // a page is never judged by the address of the page that is replacing it.
  const std::string& document_uri() const { return document_uri_; }

  // The window went: the answers that the page still owes find no window to report to.
  void cancel_questions();
  // The window goes quietly: nothing more is reported.
  void stop_reporting();

 private:
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static void on_callback_settled(GObject* view, GAsyncResult* result, gpointer pending);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_script_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* value, ScriptReply reply);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  // A new-window link that names no referrer: the page is asked whether a frame of another origin
  // could have sent it, and the link is reported once it has answered.
  void ask_about_foreign_frames(std::string target);
  static void on_foreign_frames_answer(GObject* view, GAsyncResult* result, gpointer pending);

  NativeId id_;
  WindowObserver& observer_;
  bool devtools_ = false;  // whether the inspector may open
  bool devtools_open_ = false;
  std::string document_uri_;
  std::uint64_t documents_ = 0;  // top-level documents committed so far

  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;
  // Cancelled with the window: the answers that it still waits for then find no window to report to.
  GObjectRef<GCancellable> questions_;
  // Declared after the objects they are connected to, so they are disconnected first.
  std::vector<SignalConnection> signals_;
};

}  // namespace veyra::gtk
