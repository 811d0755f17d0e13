#pragma once
// The application's configuration: identity, windows, security, build and packaging settings, and the
// settings of each service.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/url.hpp"
#include "veyra/config/window_settings.hpp"

namespace veyra {

// A content-security policy: one text, or directives with their sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetProtocolSettings {
  bool enable = false;
  std::vector<std::string> scope;
  bool operator==(const AssetProtocolSettings&) const = default;
};

struct BrownfieldPattern {
  bool operator==(const BrownfieldPattern&) const = default;
};
struct IsolationPattern {
  std::string dir;
  bool operator==(const IsolationPattern&) const = default;
};
using PagePattern = std::variant<BrownfieldPattern, IsolationPattern>;

struct SecuritySettings {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  std::optional<std::map<std::string, std::string>> headers;
  std::vector<Json> capabilities;
  std::variant<bool, std::vector<std::string>> dangerous_disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  PagePattern pattern = BrownfieldPattern{};
  bool freeze_prototype = false;
  bool operator==(const SecuritySettings&) const = default;
};

// Where the front end comes from: an address, a local directory, or a list of local files.
using FrontendDist = std::variant<Url, std::string, std::vector<std::string>>;

struct BuildSettings {
  std::optional<Url> dev_url;
  std::optional<FrontendDist> frontend_dist;
  bool operator==(const BuildSettings&) const = default;
};

struct BundleSettings {
  std::vector<std::string> icon;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::unordered_map<std::string, Json> file_associations;
  std::unordered_map<std::string, Json> resources;
  bool operator==(const BundleSettings&) const = default;
};

// Service name -> that service's settings. Looked up by name only.
using PluginSettings = std::unordered_map<std::string, Json>;

struct AppSettings {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<Json> tray_icon;
  bool with_global_page_api = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;

  bool operator==(const AppSettings&) const = default;

  // The front end's absolute address, when it is one: the base of app-relative window addresses and
  // the origin of local pages.
  std::optional<Url> frontend_url() const;
};

}  // namespace veyra
