#pragma once
// The URL schemes an application registers for deep links, and which launch arguments are addresses
// of them. No I/O here.

#include <string>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"

namespace veyra::deep_link {

// The schemes of the service's settings, {"desktop": {"schemes": ["..."]}}, lower-cased; none without
// settings or without a "desktop" entry. Other keys are other platforms' and are ignored. Any other
// form, or a scheme that is not one (RFC 3986: a letter, then letters, digits, "+", "-" or "."), is an
// error.
Result<std::vector<std::string>> read_schemes(const Json& settings);

// The arguments, in order, that are absolute addresses of one of `schemes`, as they were given.
std::vector<std::string> deep_links_among(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes);

}  // namespace veyra::deep_link
