/*
 * Turns the update service's configuration entry into UpdaterSettings. The insecure-transport
 * switch is read first, then the optional base64 minisign key, then the endpoint list. Each
 * endpoint is parsed as a URL and refused unless it is https or the switch is on. A wrong type or
 * a value that does not parse ends the read with an error that names its key.
 */
#include "veyra/services/updater/settings.hpp"

#include "veyra/core/invoke.hpp"

namespace veyra::updater {
namespace {

// Both spellings are accepted, and each one present must be a boolean. If both appear, the switch
// is on when either is true: false and true give true.
Result<bool> insecure_switch(const Json& entry) {
  bool insecure = false;
  for (const char* key : {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"}) {
    const auto it = entry.find(key);
    if (it == entry.end()) continue;
    if (!it->is_boolean()) return fail("`" + std::string(key) + "`: " + invalid_type(*it, "a boolean"));
    insecure = insecure || it->get<bool>();
  }
  return insecure;
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const Json& entry) {
  UpdaterSettings settings;
  if (entry.is_null()) return settings;
  if (!entry.is_object()) return fail("the updater settings must be a map, got " + entry.dump());

  // Read before the endpoints, because the https check on each endpoint depends on it.
  auto insecure = insecure_switch(entry);
  if (!insecure) return std::unexpected(insecure.error());
  settings.insecure_transport = *insecure;

  if (const auto it = entry.find("pubkey"); it != entry.end()) {
    if (!it->is_string()) return fail("`pubkey`: " + invalid_type(*it, "a string"));
    auto key = minisign::PublicKey::from_base64(it->get<std::string>());
    if (!key) return fail("`pubkey`: " + key.error().message);
    settings.pubkey = *key;
  }

  if (const auto it = entry.find("endpoints"); it != entry.end()) {
    if (!it->is_array()) return fail("`endpoints`: " + invalid_type(*it, "a sequence"));
    for (const Json& endpoint : *it) {
      if (!endpoint.is_string()) return fail("`endpoints`: " + invalid_type(endpoint, "a string"));
      auto url = Url::parse(endpoint.get<std::string>());
      if (!url) return fail("`endpoints`: " + url.error().message);
      if (url->scheme() != "https" && !settings.insecure_transport)
        return fail(std::string(kInsecureEndpoint));
      settings.endpoints.push_back(std::move(*url));
    }
  }
  return settings;
}

}  // namespace veyra::updater
