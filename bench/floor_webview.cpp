// The floor of the whole-process benchmark: the least a GTK 3 + WebKitGTK 4.1 program does to show a
// page in a window of a given size. It trusts any server certificate the way the fixture client
// trusts its test authority (allow for the host, load again), so both pay for the same round trips.
// With --greet the page's `webkit.messageHandlers.greet.postMessage({name})` is answered through the
// message's reply, the least a program does to answer a page's call the way the client does. With
// --greet-relay the page's call (`window.__floorInvoke`) goes to the handler through a relay in an
// isolated script world and its answer comes back the same way, as the client's bridge passes them,
// without the bridge's own work.
//
//   bench_floor_webview WIDTH HEIGHT TITLE URL [--greet | --greet-relay]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

gboolean on_tls_error(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                      GTlsCertificateFlags, gpointer) {
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    g_uri_get_host(uri));
  g_uri_unref(uri);
  webkit_web_view_load_uri(view, failing_uri);
  return TRUE;
}

gboolean on_greet(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* name = jsc_value_object_get_property(message, "name");
  gchar* text = jsc_value_to_string(name);
  const std::string answer = "Hello " + std::string(text) + " from C++!";
  g_free(text);
  g_object_unref(name);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

constexpr const char* kRelayWorld = "floor-relay";

// In the isolated world: takes the page's call as a JSON text, posts it, and hands the reply back.
constexpr const char* kRelayScript = R"(
  const handler = window.webkit.messageHandlers.greet;
  document.addEventListener('floor:send', (event) => {
    handler.postMessage(JSON.parse(event.detail)).then((answer) =>
      document.dispatchEvent(new CustomEvent('floor:answer', { detail: answer })));
  }, true);
)";

// In the page's world: one call at a time, as the benchmark page makes them.
constexpr const char* kInvokeScript = R"(
  let pending = null;
  document.addEventListener('floor:answer', (event) => { const resolve = pending; pending = null; resolve(event.detail); });
  window.__floorInvoke = (_cmd, args) => new Promise((resolve) => {
    pending = resolve;
    document.dispatchEvent(new CustomEvent('floor:send', { detail: JSON.stringify(args) }));
  });
)";

// `world` null: the page's own world.
void add_script(WebKitUserContentManager* content, const char* source, const char* world) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world == nullptr ? webkit_user_script_new(source, frames, time, nullptr, nullptr)
                       : webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 6 ? argv[5] : "";
  const bool relay = mode == "--greet-relay";
  const bool greet = relay || mode == "--greet";
  if (argc != 5 && !greet) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT TITLE URL [--greet | --greet-relay]\n", argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[3]);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  g_signal_connect(window, "destroy", reinterpret_cast<GCallback>(gtk_main_quit), nullptr);

  GtkWidget* view = nullptr;
  if (greet) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::greet",
                     reinterpret_cast<GCallback>(on_greet), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "greet",
                                                                           relay ? kRelayWorld : nullptr);
    if (relay) {
      add_script(content, kRelayScript, kRelayWorld);
      add_script(content, kInvokeScript, nullptr);
    }
    view = webkit_web_view_new_with_user_content_manager(content);
  } else {
    view = webkit_web_view_new();
  }
  g_signal_connect(view, "load-failed-with-tls-errors", reinterpret_cast<GCallback>(on_tls_error), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[4]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
