/*
 * Classifies window address text and turns each kind into a URL: unparsable text is app-relative,
 * http and https addresses are external, any other scheme is custom, and only app-relative paths
 * are joined onto a root.
 */
#include "veyra/config/window_settings.hpp"

namespace veyra {

WindowUrl window_url_from_text(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return AppRelativeUrl{std::string(text)};
  if (url->scheme() == "http" || url->scheme() == "https") return ExternalUrl{*url};
  return CustomSchemeUrl{*url};
}

Result<Url> resolve_window_url(const WindowUrl& url, const std::optional<Url>& base) {
  if (const auto* external = std::get_if<ExternalUrl>(&url)) return external->url;
  if (const auto* custom = std::get_if<CustomSchemeUrl>(&url)) return custom->url;
  const auto& path = std::get<AppRelativeUrl>(url).path;
  auto root = base ? Result<Url>(*base) : Url::parse(kLocalOrigin);
  if (!root) return root;
  // "index.html" yields the root itself, so no path is appended for it.
  if (path == "index.html") return root;
  return root->join(path);
}

}  // namespace veyra
