#pragma once
// The engine's process-wide state that every web view shares: the web contexts (one persistent, one
// ephemeral for incognito windows, made on first use), the local origin "veyra://localhost" served
// from the application's assets, and the optional extra certificate authority.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veyra/backends/gtk/gobject_ref.hpp"
#include "veyra/base/result.hpp"

namespace veyra::gtk {

// A file under the local origin by its path, or none. Main thread.
using LocalAssets = std::function<std::optional<std::span<const std::uint8_t>>(std::string_view path)>;

// The PEM certificates of an authority that server certificates may also chain to, besides the
// system's, read from `file`. Fails when the file cannot be read.
Result<GObjectRef<GTlsDatabase>> read_authority(const std::string& file);

class WebContext {
 public:
  // `extra_authority`: from read_authority, or none.
  WebContext(LocalAssets assets, GObjectRef<GTlsDatabase> extra_authority);

  WebKitWebContext* persistent() const { return persistent_.get(); }
  WebKitWebContext* ephemeral();

  // Lets `view` load pages whose certificate chains to the extra authority. Nothing without one.
  SignalConnection trust_extra_authority(WebKitWebView* view);

 private:
  GObjectRef<WebKitWebContext> make_context(bool ephemeral);
  static void serve_local(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_tls_error(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors, gpointer self);

  LocalAssets assets_;
  GObjectRef<GTlsDatabase> extra_authority_;
  GObjectRef<WebKitWebContext> persistent_;
  GObjectRef<WebKitWebContext> ephemeral_;
};

}  // namespace veyra::gtk
