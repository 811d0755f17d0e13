// The floor of the whole-process benchmark: the least a GTK 3 + WebKitGTK 4.1 program does to show a
// page in a window of a given size. It trusts any server certificate the way the fixture client
// trusts its test authority (allow for the host, load again), so both pay for the same round trips.
// With --greet the page's `webkit.messageHandlers.greet.postMessage({name})` is answered through the
// message's reply, the least a program does to answer a page's call the way the client does.
//
//   bench_floor_webview WIDTH HEIGHT TITLE URL [--greet]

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

}  // namespace

int main(int argc, char** argv) {
  const bool greet = argc == 6 && std::string(argv[5]) == "--greet";
  if (argc != 5 && !greet) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT TITLE URL [--greet]\n", argv[0]);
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
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "greet", nullptr);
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
