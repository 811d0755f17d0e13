/*
 * Makes and caches the engine's web contexts, one per distinct Storage key built from a window's
 * incognito flag, data directory and proxy, and registers on each the local scheme whose requests
 * serve_local answers from the LocalAssets function. serve_local answers only host "localhost"; an
 * unparsable address, another host, or a path the assets don't have gets a plain-text 404.
 * trust_extra_authority hooks on_tls_error into a view, which checks a failing certificate against
 * the extra authority alone and, when it verifies for the host, allows it and reloads the page.
 * The scheme handler keeps a raw pointer to this WebContext.
 */
#include "veyra/backends/gtk/web_context.hpp"

namespace veyra::gtk {
namespace {

constexpr std::string_view kLocalHost = "localhost";
constexpr const char kLocalScheme[] = "veyra";

// The body stream points at the static text with no free function; sizeof minus one drops the
// terminating NUL, so the body is 9 bytes. Both local references are dropped once the request is
// finished.
void answer_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "not found";
  GInputStream* body = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

// Guesses from the file name and the first bytes of the data; the uncertain flag is ignored. When
// the guessed type maps to no MIME type, application/octet-stream is used.
std::string content_type_of(std::string_view path, std::span<const std::uint8_t> data) {
  const std::string name(path);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.c_str(), data.data(), data.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string result = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return result;
}

}  // namespace

Result<GObjectRef<GTlsDatabase>> read_authority(const std::string& file) {
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(file.c_str(), &error);
  if (database == nullptr) {
    // The GError's message, or "unknown error" when the call set none, goes into the failure text
    // after the file name.
    const std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("failed to read the certificate authority " + file + ": " + why);
  }
  return GObjectRef<GTlsDatabase>::adopt(database);
}

WebContext::WebContext(LocalAssets assets, GObjectRef<GTlsDatabase> extra_authority)
    : assets_(std::move(assets)), extra_authority_(std::move(extra_authority)) {}

// Incognito leaves the data directory out of the key, so two incognito windows with different
// directories share one ephemeral context. A second window with the same incognito flag, directory
// and proxy gets the same context; a different proxy alone makes a new one.
WebKitWebContext* WebContext::context_for(const WindowSettings& settings) {
  Storage storage;
  storage.ephemeral = settings.incognito;
  if (!settings.incognito) storage.data_directory = settings.data_directory;
  if (settings.proxy_url) storage.proxy = settings.proxy_url->str();
  auto found = contexts_.find(storage);
  // Made only when the key is missing; the map keeps the reference, and the returned pointer stays
  // valid while the entry does.
  if (found == contexts_.end()) found = contexts_.emplace(storage, make_context(storage)).first;
  return found->second.get();
}

// Precedence is ephemeral, then data directory, then the engine's default; the one directory
// serves as both data and cache base.
GObjectRef<WebKitWebContext> WebContext::make_context(const Storage& storage) {
  GObjectRef<WebKitWebContext> context;
  if (storage.ephemeral) {
    context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  } else if (storage.data_directory) {
    const char* directory = storage.data_directory->c_str();
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", directory, "base-cache-directory", directory, nullptr));
    context =
        GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  } else {
    context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
  }
  // The proxy goes on the data manager of whichever kind was made, in custom mode with no list of
  // ignored hosts.
  if (storage.proxy) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(storage.proxy->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context.get()), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  // The handler's data is this object, with no destroy notify.
  webkit_web_context_register_uri_scheme(context.get(), kLocalScheme, &WebContext::serve_local, this,
                                         nullptr);
  return context;
}

// Main thread, for each request of the local origin.
void WebContext::serve_local(WebKitURISchemeRequest* request, gpointer self) {
  auto* context = static_cast<WebContext*>(self);
  GError* error = nullptr;
  // The path is kept encoded here and unescaped once below.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    answer_not_found(request);
    return;
  }
  const char* host = g_uri_get_host(uri);
  std::optional<std::span<const std::uint8_t>> asset;
  std::string path;
  if (host != nullptr && host == kLocalHost) {
    gchar* unescaped = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
    // An unescape that fails leaves asset empty, which is answered 404.
    if (unescaped != nullptr) {
      path = unescaped;
      g_free(unescaped);
      if (path.starts_with('/')) path.erase(0, 1);
      asset = context->assets_(path);
    }
  }
  g_uri_unref(uri);
  if (!asset) {
    answer_not_found(request);
    return;
  }
  // The asset table's bytes are constant data that outlives every request.
  GInputStream* body =
      g_memory_input_stream_new_from_data(asset->data(), static_cast<gssize>(asset->size()), nullptr);
  // The type is guessed from the unescaped path and the asset's bytes.
  const std::string type = content_type_of(path, *asset);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(asset->size()), type.c_str());
  g_object_unref(body);
}

SignalConnection WebContext::trust_extra_authority(WebKitWebView* view) {
  // An empty connection lets callers store the result without checking.
  if (!extra_authority_) return {};
  return connect_signal(view, "load-failed-with-tls-errors", &WebContext::on_tls_error, this);
}

// Main thread. A certificate that chains to the extra authority for the failing host is allowed for
// that host, and the page is loaded again; anything else stays an error.
gboolean WebContext::on_tls_error(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags, gpointer self) {
  auto* context = static_cast<WebContext*>(self);
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  // Without a host nothing can be verified, and FALSE leaves the engine's own error handling in
  // place.
  if (uri == nullptr || g_uri_get_host(uri) == nullptr) {
    if (uri != nullptr) g_uri_unref(uri);
    return FALSE;
  }
  const std::string host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);

  GSocketConnectable* identity =
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
  // Verified against the extra authority only, for server authentication of that host; any problem
  // flag leaves the error as it is.
  const GTlsCertificateFlags problems = g_tls_database_verify_chain(
      context->extra_authority_.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  g_object_unref(identity);
  if (problems != 0) return FALSE;

  // The allowance is for the host, whatever the port; the reload then passes, and TRUE stops the
  // engine's default handling of the failure.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host.c_str());
  webkit_web_view_load_uri(view, failing_uri);
  return TRUE;
}

}  // namespace veyra::gtk
