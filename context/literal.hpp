#pragma once
// Parsing the context's own literals.

#include <stdexcept>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace kestrova {

// Literals of our own always parse; if one did not, the build of the context must stop.
template <class T>
T expect(veyra::Result<T> parsed, std::string_view what) {
  if (!parsed)
    throw std::runtime_error("failed to parse " + std::string(what) + ": " + parsed.error().message);
  return std::move(*parsed);
}

}  // namespace kestrova
