#pragma once
// The permission manifests of the core and of every service the pages may address.

#include <array>
#include <string_view>

#include "veyra/core/acl/manifest.hpp"

namespace kestrova {

// The URL patterns that the opener opens for every window: the scope of its "allow-default-urls"
// permission and its global scope.
inline constexpr std::array<std::string_view, 4> kOpenerDefaultUrls = {"mailto:*", "tel:*", "http://*",
                                                                       "https://*"};

// The scope value {"url": pattern}, as the opener reads it.
veyra::GrantValue url_scope_value(std::string_view pattern);

// All eighteen, keyed by manifest name.
veyra::ManifestMap manifest_map();

}  // namespace kestrova
