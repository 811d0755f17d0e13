#pragma once
// The client's compiled-in description, as the framework consumes it at start-up.

#include <string_view>

#include "veyra/core/context.hpp"

namespace kestrova {

inline constexpr std::string_view kProductName = "kestrova";
inline constexpr std::string_view kVersion = "0.3.1";
inline constexpr std::string_view kIdentifier = "com.tarnwick";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSplashLabel = "splash";

// "https://" + the hosted host + "/?version=0.3.1?version=". The doubled "?version=" is what the
// hosted application has always been served with; it is kept as it is.
std::string frontend_address_text();
// "https://" + the update host + "/desktop/latest/kestrova.json"
std::string update_feed_address_text();

// Builds the whole context from literals. A literal that does not parse throws; the context thread
// turns that into a fatal start-up failure.
veyra::AppContext build_app_context();
// The same with the hosted application on `hosted_host` ("127.0.0.1:43117") and the command authority
// over `grants`: the front-end address, and so the pages that count as local, follow the host. For
// clients pointed at a stand-in of the hosted application; the shipped client uses the one above.
veyra::AppContext build_app_context(std::string_view hosted_host, veyra::GrantTables grants);

// The parts, each from literals, in the order build_app_context makes them.
std::vector<veyra::WindowSettings> window_list();
veyra::PluginSettings plugin_settings();
veyra::PackageIdentity package_identity();
veyra::Icon default_window_icon();

}  // namespace kestrova
