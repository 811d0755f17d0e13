#pragma once
// Semantic versions (semver.org 2.0.0): reading, printing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // without the leading "-"; empty for a release
  std::string build_metadata;  // without the leading "+"

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
  // Precedence: major, minor and patch numerically; a pre-release sorts below its release, and
  // pre-release identifiers compare numerically or by bytes; build metadata last, by bytes.
  std::strong_ordering operator<=>(const SemVer& other) const;
};

}  // namespace veyra
