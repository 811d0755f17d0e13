#pragma once
// Absolute addresses: parsed once, kept in their serialized form, compared by that form.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

class Url {
 public:
  // Parses an absolute address. Scheme and host are lower-cased; an http(s) address with an empty path
  // gets "/". Anything without a scheme is refused.
  static Result<Url> parse(std::string_view text);

  const std::string& str() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The explicit port, if the address names one.
  std::optional<int> port() const { return port_; }
  // The explicit port, else the scheme's default (80, 443), else none.
  std::optional<int> port_or_default() const;
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Same scheme, host and port, the scheme's default port filled in.
  bool same_origin(const Url& other) const {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_or_default() == other.port_or_default();
  }

  // Resolves `reference` against this address by the usual rules for relative references.
  Result<Url> join(std::string_view reference) const;

  bool operator==(const Url& other) const { return text_ == other.text_; }
  auto operator<=>(const Url& other) const { return text_ <=> other.text_; }

 private:
  friend class UrlParser;
  Url() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes %XX (upper-case hex).
std::string percent_encode(std::string_view bytes);

}  // namespace veyra
