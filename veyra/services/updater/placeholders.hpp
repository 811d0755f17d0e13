#pragma once
// The placeholders that an endpoint may carry, in plain and in percent-encoded form.

#include <string>
#include <string_view>

namespace veyra::updater {

struct PlaceholderValues {
  std::string_view current_version;
  std::string_view target;
  std::string_view arch;
};

// `endpoint` with "{{current_version}}", "{{target}}" and "{{arch}}", and their forms
// "%7B%7B...%7D%7D", replaced by the values, percent-encoded.
std::string substitute_placeholders(std::string_view endpoint, const PlaceholderValues& values);

}  // namespace veyra::updater
