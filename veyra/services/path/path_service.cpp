#include "veyra/services/path/path_service.hpp"

#include "veyra/core/json.hpp"
#include "veyra_core_embedded.hpp"

namespace veyra::path {

// Every platform with a backend is POSIX.
std::vector<std::string> PathService::page_scripts() const {
  const Json separators{{"sep", "/"}, {"delimiter", ":"}};
  return {"(" + std::string(scripts::separators_js_text()) + ")(" + separators.dump() + ");"};
}

}  // namespace veyra::path
