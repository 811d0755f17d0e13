#pragma once
// Permission manifests: the permission vocabulary of the core and of each service. They name every
// permission that could be granted for a service's commands; what pages may actually call is decided
// by the resolved grant tables (grant_tables.hpp), not by reading these at run time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/core/acl/grant_value.hpp"

namespace veyra {

struct ManifestPermissionSet {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same manifest, or another manifest's set as "<manifest>:<set>",
  // in their stored order.
  std::vector<std::string> members;

  bool operator==(const ManifestPermissionSet&) const = default;
};

struct ManifestPermission {
  // Bare command names, as a page puts them after the service part of a command key.
  struct Commands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    bool operator==(const Commands&) const = default;
  };
  // Absent and empty are different states and stay distinct.
  struct Scope {
    std::optional<std::vector<GrantValue>> allow;
    std::optional<std::vector<GrantValue>> deny;
    bool operator==(const Scope&) const = default;
  };

  std::string identifier;
  std::optional<std::string> description;
  Commands commands;
  Scope scope;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;

  bool operator==(const ManifestPermission&) const = default;
};

struct PermissionManifest {
  std::optional<ManifestPermissionSet> default_set;
  std::map<std::string, ManifestPermission, std::less<>> permissions;
  std::map<std::string, ManifestPermissionSet, std::less<>> sets;
  std::optional<Json> scope_schema;

  bool operator==(const PermissionManifest&) const = default;
};

// Manifest name ("core", "core:window", "opener", ...) -> manifest, in byte order of the names.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

}  // namespace veyra
