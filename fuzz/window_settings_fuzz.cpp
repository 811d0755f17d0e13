// Feeds read_window_settings the window descriptions that pages send to open a window: any JSON. The
// reader never throws. A description it accepts is accepted setting by setting too (each is read on
// its own), is refused once a key that names no setting is added, and its address resolves, or is
// refused, to an address that parses from its own text to the same address, part for part: its parts
// are what its text says, which is what the engine loads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fuzz/json_input.hpp"
#include "veyra/config/window_settings.hpp"

namespace {

using veyra::Json;

bool same_parts(const veyra::Url& a, const veyra::Url& b) {
  return a.str() == b.str() && a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
         a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment();
}

void check(const Json& description) {
  const auto settings = veyra::read_window_settings(description);
  if (!settings) {
    if (settings.error().message.empty()) std::abort();
    return;
  }
  if (!description.is_object()) std::abort();

  for (const auto& [key, value] : description.items()) {
    if (!veyra::read_window_settings(Json{{key, value}})) std::abort();
  }
  Json extended = description;
  extended["noSuchWindowSetting"] = true;
  if (veyra::read_window_settings(extended)) std::abort();

  static const auto base = veyra::Url::parse("https://app.kestrova.test/desktop/");
  for (const auto& root : {std::optional<veyra::Url>(), std::optional<veyra::Url>(*base)}) {
    const auto address = veyra::resolve_window_url(settings->url, root);
    if (!address) continue;
    const auto reparsed = veyra::Url::parse(address->str());
    if (!reparsed || !same_parts(*reparsed, *address)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::check_json_input(data, size, "a window description", check);
}
