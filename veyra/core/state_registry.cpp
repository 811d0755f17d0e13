/*
 * Stores managed values type-erased as shared_ptr<void> in a vector searched linearly by
 * type_index, and turns mangled type names into readable ones with the Itanium ABI demangler.
 */
#include "veyra/core/state_registry.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace veyra::detail {

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  // A second value of an already managed type is refused, and the first one is kept.
  if (find(type) != nullptr) return false;
  values_.emplace_back(type, std::move(value));
  return true;
}

void* StateRegistry::find(std::type_index type) const {
  const auto it = std::ranges::find(values_, type, &std::pair<std::type_index, std::shared_ptr<void>>::first);
  return it == values_.end() ? nullptr : it->second.get();
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails, the raw implementation name is used; std::free accepts the null that a
  // failure may leave.
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace veyra::detail
