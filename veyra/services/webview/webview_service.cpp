/*
 * Hands the page script that replaces the page's print() to the shell.
 */
#include "veyra/services/webview/webview_service.hpp"

#include "veyra_core_embedded.hpp"

namespace veyra::webview {

std::vector<std::string> WebviewService::page_scripts() const {
  return {std::string(scripts::print_js_text())};
}

}  // namespace veyra::webview
