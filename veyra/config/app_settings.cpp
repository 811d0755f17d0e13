/*
 * Returns the build settings' front-end source only when that source is an address.
 */
#include "veyra/config/app_settings.hpp"

namespace veyra {

std::optional<Url> AppSettings::frontend_url() const {
  if (build.frontend_dist)
    if (const auto* url = std::get_if<Url>(&*build.frontend_dist)) return *url;
  return std::nullopt;
}

}  // namespace veyra
