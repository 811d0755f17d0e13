#include "veyra/services/updater/placeholders.hpp"

#include <utility>

#include "veyra/base/url.hpp"

namespace veyra::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string substitute_placeholders(std::string_view endpoint, const PlaceholderValues& values) {
  std::string text(endpoint);
  const std::pair<std::string_view, std::string_view> names[] = {
      {"current_version", values.current_version}, {"target", values.target}, {"arch", values.arch}};
  for (const auto& [name, value] : names) {
    // Encoded, so that a page's target cannot add a path, a query or another host to the address.
    const std::string encoded = percent_encode(value);
    replace_all(text, "{{" + std::string(name) + "}}", encoded);
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", encoded);
  }
  return text;
}

}  // namespace veyra::updater
