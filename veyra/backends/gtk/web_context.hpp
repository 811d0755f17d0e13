#pragma once
// The engine's process-wide state that web views share: the web contexts, one for each kind of storage
// and proxy that windows ask for (the persistent default one, an ephemeral one for incognito windows,
// one per data directory, each with or without a proxy; made on first use and shared by the windows
// that ask for the same), the local origin "veyra://localhost" served from the application's assets,
// and the optional extra certificate authority.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veyra/backends/gtk/gobject_ref.hpp"
#include "veyra/base/result.hpp"
#include "veyra/config/window_settings.hpp"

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

  // The context of a window's storage and proxy: `incognito`, `dataDirectory` (an absolute path, which
  // an incognito window ignores) and `proxyUrl`.
  WebKitWebContext* context_for(const WindowSettings& settings);

  // Lets `view` load pages whose certificate chains to the extra authority. Nothing without one.
  SignalConnection trust_extra_authority(WebKitWebView* view);

 private:
  struct Storage {
    bool ephemeral = false;
    std::optional<std::string> data_directory;
    std::optional<std::string> proxy;
    auto operator<=>(const Storage&) const = default;
  };
  GObjectRef<WebKitWebContext> make_context(const Storage& storage);
  static void serve_local(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_tls_error(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors, gpointer self);

  LocalAssets assets_;
  GObjectRef<GTlsDatabase> extra_authority_;
  std::map<Storage, GObjectRef<WebKitWebContext>> contexts_;
};

}  // namespace veyra::gtk
