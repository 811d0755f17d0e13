/*
 * Reads the deep-link schemes out of the service settings and picks out the launch arguments that
 * are addresses of them. Schemes are checked and lower-cased once when read, so deep_links_among
 * compares each parsed argument's scheme against them by plain equality.
 */
#include "veyra/services/deep_link/schemes.hpp"

#include <algorithm>
#include <cctype>

#include "veyra/base/url.hpp"

namespace veyra::deep_link {
namespace {

constexpr std::string_view kExpected =
    R"(deep-link settings must have the form {"desktop": {"schemes": [...]}})";

bool is_scheme(std::string_view text) {
  // Cast to unsigned char because the <cctype> functions are undefined on negative values other
  // than EOF.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const auto rest = [&](char c) {
    return letter(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  };
  // "1ab" fails on its first character, "a+b.c-1" passes, and empty text fails.
  return !text.empty() && letter(text.front()) && std::all_of(text.begin() + 1, text.end(), rest);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Result<std::vector<std::string>> read_schemes(const Json& settings) {
  // Null settings or a missing "desktop" entry give no schemes; a "desktop" entry without a
  // "schemes" array is an error.
  if (settings.is_null()) return std::vector<std::string>{};
  if (!settings.is_object()) return fail(std::string(kExpected));
  const auto desktop = settings.find("desktop");
  if (desktop == settings.end()) return std::vector<std::string>{};
  if (!desktop->is_object()) return fail(std::string(kExpected));
  const auto listed = desktop->find("schemes");
  if (listed == desktop->end() || !listed->is_array()) return fail(std::string(kExpected));

  std::vector<std::string> schemes;
  for (const auto& scheme : *listed) {
    // The first bad entry ends the read; dump shows it as JSON in the message, e.g. 42 or "1x".
    if (!scheme.is_string() || !is_scheme(scheme.get_ref<const std::string&>()))
      return fail("deep-link settings: " + scheme.dump() + " is not a URL scheme");
    schemes.push_back(lower(scheme.get<std::string>()));
  }
  return schemes;
}

std::vector<std::string> deep_links_among(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    const auto url = Url::parse(arg);
    // An argument that does not parse as a URL is skipped, and a match is kept as given, not in
    // parsed form.
    if (url && std::ranges::find(schemes, url->scheme()) != schemes.end()) links.push_back(arg);
  }
  return links;
}

}  // namespace veyra::deep_link
