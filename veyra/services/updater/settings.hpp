#pragma once
// The update service's entry of the configuration, read once at start.

#include <optional>
#include <string>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"
#include "veyra/services/updater/minisign.hpp"

namespace veyra::updater {

struct UpdaterSettings {
  std::vector<Url> endpoints;                 // tried in this order
  std::optional<minisign::PublicKey> pubkey;  // none when the entry names no key
  bool insecure_transport = false;
};

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Null (no entry) gives the empty settings. Keys are compared exactly; unknown keys are ignored. A key
// that is not a minisign public key is refused here, so that a client with a broken key does not start.
Result<UpdaterSettings> read_updater_settings(const Json& entry);

}  // namespace veyra::updater
