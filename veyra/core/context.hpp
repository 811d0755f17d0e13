#pragma once
// Everything the application is built from, made once by the application and handed over whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/semver.hpp"
#include "veyra/config/app_settings.hpp"
#include "veyra/core/acl/authority.hpp"

namespace veyra {

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;

  bool operator==(const PackageIdentity&) const = default;
};

// Raw RGBA pixels, one row after another, borrowed from constant data.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Icon& other) const {
    return rgba.data() == other.rgba.data() && rgba.size() == other.rgba.size() && width == other.width &&
           height == other.height;
  }
};

class AppHandle;

// Front-end files served from inside the application under the local origin.
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  virtual void setup(AppHandle& app) = 0;
  virtual std::optional<std::span<const std::uint8_t>> get(std::string_view path) const = 0;
  virtual std::vector<std::string_view> paths() const = 0;
  virtual std::vector<std::string_view> csp_hashes(std::string_view path) const = 0;
};

struct AppContext {
  AppSettings config;
  PackageIdentity package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<Icon> default_window_icon;
  CommandAuthority authority;
  std::unique_ptr<AssetTable> assets;
  // Scripts every page gets at document start, after the framework's own.
  std::optional<std::vector<std::string_view>> page_scripts;
  PagePattern pattern = BrownfieldPattern{};
};

}  // namespace veyra
