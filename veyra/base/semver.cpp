/*
 * Parses a version by first splitting off build metadata at the first '+', then the pre-release at
 * the first '-' of what remains, and finally requires exactly three numeric parts. Precedence
 * compares the three numbers, then pre-release identifiers field by field, then build metadata by
 * bytes, so every field takes part and the ordering agrees with ==.
 */
#include "veyra/base/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>
#include <vector>

namespace veyra {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c) != 0; });
}

Result<std::uint64_t> number(std::string_view part, std::string_view what, std::string_view text) {
  if (!all_digits(part))
    return fail("invalid semantic version `" + std::string(text) + "`: " + std::string(what) +
                " is not a number");
  // "0" is accepted, "01" refused.
  if (part.size() > 1 && part.front() == '0')
    return fail("invalid semantic version `" + std::string(text) + "`: " + std::string(what) +
                " has a leading zero");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars reports out of range past 2^64-1, so "18446744073709551616" fails as too large.
  if (ec != std::errc() || end != part.data() + part.size())
    return fail("invalid semantic version `" + std::string(text) + "`: " + std::string(what) +
                " is too large");
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    // Empty pieces are kept: "1..2" yields "1", "" and "2", and an empty text yields one empty
    // piece, which valid_identifiers refuses, so "1.0.0-" fails as a bad pre-release.
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool valid_identifiers(std::string_view s) {
  for (const auto id : split(s, '.')) {
    if (id.empty()) return false;
    if (!std::ranges::all_of(id, [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; }))
      return false;
  }
  return true;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // true sorts above false, so a = "" against b = "alpha" gives greater: the release wins.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // a release sorts above any pre-release
  const auto left = split(a, '.');
  const auto right = split(b, '.');
  for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
    const bool ln = all_digits(left[i]);
    const bool rn = all_digits(right[i]);
    if (ln && rn) {
      // Among digit runs, the longer one is larger, so "9" sorts below "10"; runs of equal length
      // compare by bytes.
      if (left[i].size() != right[i].size()) return left[i].size() <=> right[i].size();
      if (const auto c = left[i] <=> right[i]; c != 0) return c;
    } else if (ln != rn) {
      return ln ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers sort first
    } else if (const auto c = left[i] <=> right[i]; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal the longer list wins: "alpha" sorts below "alpha.1".
  return left.size() <=> right.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  std::string_view rest = text;
  SemVer v;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (!valid_identifiers(v.build_metadata))
      return fail("invalid semantic version `" + std::string(text) + "`: bad build metadata");
  }
  // The '-' is searched only before the '+', so "1.0.0+a-b" has no pre-release, while "1.0.0-a-b"
  // has the pre-release "a-b".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (!valid_identifiers(v.pre_release))
      return fail("invalid semantic version `" + std::string(text) + "`: bad pre-release");
  }
  const auto parts = split(rest, '.');
  if (parts.size() != 3)
    return fail("invalid semantic version `" + std::string(text) + "`: expected major.minor.patch");
  auto major = number(parts[0], "major", text);
  // Parts are checked in order, and only the first bad one is reported.
  if (!major) return std::unexpected(major.error());
  auto minor = number(parts[1], "minor", text);
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(parts[2], "patch", text);
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (const auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
      c != 0)
    return c;
  if (const auto c = compare_pre_release(pre_release, other.pre_release); c != 0) return c;
  // Build metadata is compared last, so "1.0.0+a" sorts below "1.0.0+b".
  return build_metadata <=> other.build_metadata;
}

}  // namespace veyra
