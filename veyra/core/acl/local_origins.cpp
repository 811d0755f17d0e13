/*
 * Decides whether a page address is local by comparing only scheme, host and port against the
 * shell origin, a base taken from the front-end address, and a list of custom schemes.
 */
#include "veyra/core/acl/local_origins.hpp"

#include <algorithm>

namespace veyra {
namespace {

constexpr std::string_view kShellScheme = "veyra";
constexpr std::string_view kShellHost = "localhost";

}  // namespace

// With no front-end address the base is the shell origin with no port.
LocalOrigins::LocalOrigins(const std::optional<Url>& frontend, std::vector<std::string> custom_schemes)
    : base_scheme_(frontend ? frontend->scheme() : std::string(kShellScheme)),
      base_host_(frontend ? frontend->host() : std::string(kShellHost)),
      base_port_(frontend ? frontend->port_or_default() : std::nullopt),
      custom_schemes_(std::move(custom_schemes)) {}

bool LocalOrigins::contains(const Url& page) const {
  if (page.scheme() == kShellScheme && page.host() == kShellHost) return true;
  // The address could be written relative to the base: the hosted application's pages, any path.
  if (page.scheme() == base_scheme_ && page.host() == base_host_ && page.port_or_default() == base_port_)
    return true;
  // A listed custom scheme is local whatever its host or port.
  return std::ranges::find(custom_schemes_, page.scheme()) != custom_schemes_.end();
}

}  // namespace veyra
