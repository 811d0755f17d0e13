/*
 * Wraps one WebKitWebView for a window: the constructor builds a user content manager whose bridge
 * message handler lives only in the isolated world, injects the relay, bridge and init scripts at
 * document start in the top frame, creates the view on the shared context and applies the window's
 * settings. Page messages pass through receive to the observer with a ScriptReply, empty when the
 * engine takes no reply. Each commit bumps documents_ and is reported; new-window navigations are
 * always ignored and reported as links, with the asking document's address from the Referer or
 * from asking the page. Questions and awaited callbacks share the questions_ cancellable, and once
 * it is cancelled their results never reach the observer.
 */
#include "veyra/backends/gtk/web_view.hpp"

#include <memory>
#include <string_view>

#include "veyra/backends/gtk/page_bridge.hpp"

namespace veyra::gtk {
namespace {

WebView* view_of(gpointer data) {
  return static_cast<WebView*>(data);
}

// A null world means the page's own world; every script is top frame only and runs at document
// start.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                             nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GdkRGBA rgba(const Color& color) {
  // Each 0–255 channel becomes 0–1, e.g. 128 gives about 0.502.
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

std::optional<std::string> referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  // An empty Referer counts as none.
  if (referrer == nullptr || *referrer == '\0') return std::nullopt;
  return referrer;
}

// A question about a new-window link that waits for the page's answer.
struct PendingLink {
  WebView* view;
  std::string target;
  // The documents_ count when the question was asked, compared when the answer arrives.
  std::uint64_t document;
};

struct PendingCallback {
  // Heap-held from await_callback until on_callback_settled takes and frees it.
  std::function<void(bool)> done;
};

// Printing runs its dialog in a loop of its own, so it starts after the command has been answered.
gboolean print_later(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  // The idle source holds a reference on the view, dropped by g_object_unref when the source is
  // removed.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The window may have gone since; its web view then prints nothing.
  if (!GTK_IS_WINDOW(toplevel) || gtk_widget_in_destruction(toplevel)) return G_SOURCE_REMOVE;
  auto operation = GObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(toplevel));
  return G_SOURCE_REMOVE;
}

}  // namespace

WebView::WebView(NativeId id, const WindowSpec& spec, WebContext& context, WindowObserver& observer)
    : id_(id), observer_(observer) {
  // One cancellable for every question and awaited callback of this view.
  questions_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
  const WindowSettings& settings = spec.settings;
  content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  // Answers go back as the message's reply: one message to the page, no script to compile there.
  signals_.push_back(connect_signal(content_.get(), "script-message-with-reply-received::veyra",
                                    &WebView::on_script_message_with_reply, this));
  // The handler exists only in the bridge world, and the signal's detail matches kMessageHandler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler,
                                                                         kBridgeWorld);
#else
  // Without replies, every message gets an empty ScriptReply and answers go as scripts.
  signals_.push_back(
      connect_signal(content_.get(), "script-message-received::veyra", &WebView::on_script_message, this));
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kMessageHandler,
                                                                       kBridgeWorld);
#endif
  // Relay in the isolated world, then the bridge and the init scripts, in spec order, in the
  // page's world; both bridge labels are the settings' label.
  add_script(content_.get(), std::string(relay_script()), kBridgeWorld);
  add_script(content_.get(), bridge_script(settings.label, settings.label), nullptr);
  for (const auto& script : spec.init_scripts) add_script(content_.get(), script, nullptr);

  // The context comes from context_for, so windows with the same storage and proxy share it.
  view_ = GObjectRef<WebKitWebView>::retain(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.context_for(settings),
                                   "user-content-manager", content_.get(), nullptr)));
  // Pushed even when empty, when there is no extra authority.
  signals_.push_back(context.trust_extra_authority(view_.get()));
  signals_.push_back(connect_signal(view_.get(), "load-changed", &WebView::on_load_changed, this));
  signals_.push_back(connect_signal(view_.get(), "decide-policy", &WebView::on_decide_policy, this));

  WebKitSettings* engine = webkit_web_view_get_settings(view_.get());
  if (settings.user_agent) webkit_settings_set_user_agent(engine, settings.user_agent->c_str());
  // Off unless set; toggle_devtools then does nothing.
  devtools_ = settings.devtools.value_or(false);
  webkit_settings_set_enable_developer_extras(engine, devtools_);
  // Keeps devtools_open_ in step when the inspector is closed from its own window.
  signals_.push_back(connect_signal(webkit_web_view_get_inspector(view_.get()), "closed",
                                    &WebView::on_inspector_closed, this));
  // A page restored from the back-forward cache would count on listeners and channels that native
  // code dropped when it was left.
  webkit_settings_set_enable_page_cache(engine, FALSE);
  // Page scripts off; the bridge and the init scripts still run.
  if (settings.javascript_disabled) webkit_settings_set_enable_javascript_markup(engine, FALSE);

  // Transparency wins over a background color.
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  } else if (settings.background_color) {
    const GdkRGBA color = rgba(*settings.background_color);
    webkit_web_view_set_background_color(view_.get(), &color);
  }

  if (!settings.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_.get()));
}

WebView::~WebView() {
  // The same teardown as stop_reporting.
  stop_reporting();
}

void WebView::stop_reporting() {
  // Cancelled before the signals go, so pending answers settle as cancelled and free their data
  // without reaching the observer.
  g_cancellable_cancel(questions_.get());
  signals_.clear();
}

void WebView::cancel_questions() {
  // Signals stay connected; the cancellable is not reset, so any question or awaited callback
  // started afterwards settles as cancelled too.
  g_cancellable_cancel(questions_.get());
}

void WebView::print() {
  // Deferred to idle so the dialog's own loop starts after the command is answered.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &print_later, g_object_ref(view_.get()), g_object_unref);
}

void WebView::toggle_devtools() {
  if (!devtools_) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  // Tracked here, since showing or closing the inspector is only asked of the engine.
  if (devtools_open_) {
    webkit_web_inspector_close(inspector);
    devtools_open_ = false;
  } else {
    webkit_web_inspector_show(inspector);
    devtools_open_ = true;
  }
}

void WebView::load(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebView::evaluate(const std::string& script) {
  // Runs in the page's world without a cancellable or callback; the result and any error are
  // discarded.
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::await_callback(const std::string& body, std::function<void(bool)> done) {
  // Ownership of pending passes to on_callback_settled, which runs once whether the call succeeds,
  // fails or is cancelled.
  auto* pending = new PendingCallback{std::move(done)};
  webkit_web_view_call_async_javascript_function(view_.get(), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, questions_.get(),
                                                 &WebView::on_callback_settled, pending);
}

void WebView::on_callback_settled(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCallback> pending(static_cast<PendingCallback*>(data));
  GError* error = nullptr;
  JSCValue* answer =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Any error but cancellation, including a callback that throws, or a non-boolean or false
  // answer, gives done(false).
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool fulfilled =
      error == nullptr && answer != nullptr && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  if (error != nullptr) g_error_free(error);
  if (answer != nullptr) g_object_unref(answer);
  if (cancelled) return;  // the window is gone
  pending->done(fulfilled);
}

void WebView::on_inspector_closed(WebKitWebInspector*, gpointer data) {
  view_of(data)->devtools_open_ = false;
}

void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // Engines without replies: the answer will go as a script.
  view_of(data)->receive(webkit_javascript_result_get_js_value(result), ScriptReply());
}

gboolean WebView::on_script_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer data) {
  view_of(data)->receive(value, ScriptReply(reply, jsc_value_get_context(value)));
  // TRUE takes the reply; a non-string value is dropped in receive and its reply released
  // unanswered, which answers undefined.
  return TRUE;
}

void WebView::receive(JSCValue* value, ScriptReply reply) {
  if (!jsc_value_is_string(value)) return;
  // Read in place: a call may be megabytes long.
  const std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  observer_.on_bridge_message(id_, text ? std::string_view(text.get()) : std::string_view(),
                              std::move(reply));
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  WebView* self = view_of(data);
  const char* uri = webkit_web_view_get_uri(view);
  // The address is stored and documents_ counted before the observer hears of the new document.
  self->document_uri_ = uri != nullptr ? uri : "";
  ++self->documents_;
  self->observer_.on_new_document(self->id_);
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
  // Only new-window actions are handled here; FALSE leaves every other decision to the engine.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  // Every new-window action is ignored by the engine and reported instead; one without a target
  // reports nothing.
  webkit_policy_decision_ignore(decision);
  WebView* self = view_of(data);
  if (target == nullptr) return TRUE;
  // The engine does not say which frame asked. The referrer names the asking document's address (or
  // its origin), and a page cannot make it name another; a link may send none, though.
  if (auto referrer = referrer_of(request))
    self->observer_.on_new_window_link(self->id_, target, *referrer);
  else
    self->ask_about_foreign_frames(target);
  return TRUE;
}

void WebView::ask_about_foreign_frames(std::string target) {
  static constexpr std::string_view kQuestion = "window.__veyraForeignFrames?.() ?? true";
  PendingLink* pending = std::make_unique<PendingLink>(this, std::move(target), documents_).release();
  webkit_web_view_evaluate_javascript(view_.get(), kQuestion.data(), static_cast<gssize>(kQuestion.size()),
                                      kBridgeWorld, nullptr, questions_.get(),
                                      &WebView::on_foreign_frames_answer, pending);
}

void WebView::on_foreign_frames_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingLink> pending(static_cast<PendingLink*>(data));
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  // A failed question or a non-boolean answer counts as not none.
  const bool none = answer != nullptr && jsc_value_is_boolean(answer) && !jsc_value_to_boolean(answer);
  if (answer != nullptr) g_object_unref(answer);
  if (cancelled) return;  // the window is gone

  WebView* self = pending->view;
  // Another document may have replaced the one that asked: it cannot be judged any more.
  const bool same_document = pending->document == self->documents_;
  // Only when the page said false and the document is unchanged does its address stand for the
  // asker; otherwise the link goes with no address.
  if (none && same_document)
    self->observer_.on_new_window_link(self->id_, pending->target, self->document_uri_);
  else
    self->observer_.on_new_window_link(self->id_, pending->target, std::nullopt);
}

}  // namespace veyra::gtk
