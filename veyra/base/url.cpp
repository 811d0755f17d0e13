#include "veyra/base/url.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace veyra {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string take(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

constexpr GUriFlags kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

Result<Url> from_guri(GUri* uri);
Result<void> check_host(std::string_view text, GUri* uri);

}  // namespace

class UrlParser {
 public:
  static Url make(std::string text, std::string scheme, std::string host, std::optional<int> port,
                  std::string path, std::optional<std::string> query, std::optional<std::string> fragment) {
    Url url;
    url.text_ = std::move(text);
    url.scheme_ = std::move(scheme);
    url.host_ = std::move(host);
    url.port_ = port;
    url.path_ = std::move(path);
    url.query_ = std::move(query);
    url.fragment_ = std::move(fragment);
    return url;
  }
};

Result<Url> Url::parse(std::string_view text) {
  GError* raw_error = nullptr;
  const std::string owned(text);
  UriPtr uri(g_uri_parse(owned.c_str(), kFlags, &raw_error));
  if (!uri) {
    std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    return fail("invalid address `" + owned + "`: " + take(error ? error->message : nullptr));
  }
  if (auto host = check_host(owned, uri.get()); !host) return std::unexpected(host.error());
  return from_guri(uri.get());
}

// Cold, like percent_encode: window addresses and settings, not a page's calls, are joined and encoded.
[[gnu::cold]] Result<Url> Url::join(std::string_view reference) const {
  GError* raw_error = nullptr;
  const std::string owned(reference);
  UriPtr base(g_uri_parse(text_.c_str(), kFlags, nullptr));
  if (!base) return fail("invalid base address `" + text_ + "`");
  UriPtr joined(g_uri_parse_relative(base.get(), owned.c_str(), kFlags, &raw_error));
  if (!joined) {
    std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    return fail("cannot resolve `" + owned + "` against `" + text_ +
                "`: " + take(error ? error->message : nullptr));
  }
  // A reference may bring a host of its own ("//a%2Fb/"), which is judged as parse() judges one.
  const std::unique_ptr<char, decltype(&g_free)> joined_text(g_uri_to_string(joined.get()), &g_free);
  if (auto host = check_host(joined_text.get(), joined.get()); !host) return std::unexpected(host.error());
  return from_guri(joined.get());
}

[[gnu::cold]] std::string percent_encode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    if (unreserved) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::optional<int> Url::port_or_default() const {
  if (port_) return port_;
  if (scheme_ == "https" || scheme_ == "wss") return 443;
  if (scheme_ == "http" || scheme_ == "ws") return 80;
  return std::nullopt;
}

namespace {

// Schemes whose host is a domain or an IP address; any other scheme's host is opaque text.
bool has_domain_host(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The host as the address writes it, still percent-encoded; empty when the address has none.
std::string_view written_host(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return {};
  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.rfind(':'));
}

// The characters that the URL Standard forbids in any host, and in addition in a domain.
bool forbidden_in_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}
bool forbidden_in_domain(unsigned char c) {
  return forbidden_in_host(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// GLib takes any character in a host and decodes percent-escapes there, so that "https://a%2Fb/"
// would come out as "https://a/b/". The URL Standard refuses such hosts: a domain host is judged
// decoded (GLib has already turned it into ASCII), an opaque host as written. IP literals in brackets
// GLib has checked itself.
Result<void> check_host(std::string_view text, GUri* uri) {
  const std::string_view written = written_host(text);
  if (written.starts_with('[')) return {};
  const std::string scheme = lower(take(g_uri_get_scheme(uri)));
  const bool domain = has_domain_host(scheme);
  const char* decoded = domain ? g_uri_get_host(uri) : nullptr;
  const std::string_view host = domain ? std::string_view(decoded == nullptr ? "" : decoded) : written;
  const auto bad = std::ranges::find_if(
      host, [domain](unsigned char c) { return domain ? forbidden_in_domain(c) : forbidden_in_host(c); });
  if (bad == host.end()) return {};
  char code[8];
  (void)std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned char>(*bad));
  return fail("invalid address `" + std::string(text) + "`: its host holds " + code +
              ", which a host may not hold");
}

// The default ports that GLib's scheme normalization fills in.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

Result<Url> from_guri(GUri* uri) {
  std::string scheme = lower(take(g_uri_get_scheme(uri)));
  const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
  const char* host = g_uri_get_host(uri);
  // With scheme normalization GLib reports the scheme's default port even when the address names
  // none; an address at its default port carries no port, as the URL Standard serializes it.
  int port = g_uri_get_port(uri);
  if (port == default_port(scheme)) port = -1;
  std::string path = take(g_uri_get_path(uri));
  if (special && path.empty()) path = "/";
  if (special && (host == nullptr || *host == '\0')) return fail("address `" + scheme + ":...` has no host");

  // Appended piece by piece into one text: no part is made twice or on its own first.
  std::string lowered = lower(take(host));
  std::string text = scheme;
  text += ':';
  if (host != nullptr) {
    text += "//";
    if (const char* userinfo = g_uri_get_userinfo(uri)) {
      text += userinfo;
      text += '@';
    }
    if (lowered.find(':') != std::string::npos) {
      text += '[';
      text += lowered;
      text += ']';
    } else {
      text += lowered;
    }
    if (port != -1) {
      text += ':';
      text += std::to_string(port);
    }
  }
  text += path;
  const char* query = g_uri_get_query(uri);
  const char* fragment = g_uri_get_fragment(uri);
  if (query != nullptr) {
    text += '?';
    text += query;
  }
  if (fragment != nullptr) {
    text += '#';
    text += fragment;
  }

  return UrlParser::make(std::move(text), std::move(scheme), std::move(lowered),
                         port == -1 ? std::nullopt : std::optional<int>(port), std::move(path),
                         query ? std::optional<std::string>(query) : std::nullopt,
                         fragment ? std::optional<std::string>(fragment) : std::nullopt);
}

}  // namespace
}  // namespace veyra
