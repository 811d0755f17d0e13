// Feeds SemVer::parse up to three versions, one a line, as feeds and settings write them. Every version
// it accepts prints to text that parses to an equal version, and precedence is a consistent order:
// each version equals itself, swapping two reverses their order, "equivalent" is "equal", and the order
// is transitive.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "veyra/base/semver.hpp"

namespace {

using veyra::SemVer;

std::strong_ordering reversed(std::strong_ordering order) {
  return 0 <=> order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<SemVer> versions;
  for (int line = 0; line < 3; ++line) {
    const auto end = text.find('\n');
    if (auto version = SemVer::parse(text.substr(0, end))) {
      const auto printed = SemVer::parse(version->to_string());
      if (!printed || *printed != *version) __builtin_trap();
      if ((*version <=> *version) != std::strong_ordering::equal) __builtin_trap();
      versions.push_back(std::move(*version));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      const auto order = a <=> b;
      if ((b <=> a) != reversed(order) || ((order == 0) != (a == b))) __builtin_trap();
      for (const auto& c : versions) {
        if (order <= 0 && (b <=> c) <= 0 && (a <=> c) > 0) __builtin_trap();
      }
    }
  }
  return 0;
}
