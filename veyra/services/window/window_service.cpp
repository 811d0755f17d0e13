/*
 * Hands the drag-region page script to the shell for each page.
 */
#include "veyra/services/window/window_service.hpp"

#include "veyra_core_embedded.hpp"

namespace veyra::window {

std::vector<std::string> WindowService::page_scripts() const {
  return {std::string(scripts::drag_region_js_text())};
}

}  // namespace veyra::window
