#pragma once
// The shell's web-view service. For now it only carries the page script that replaces the page's
// print(); its commands are answered as unknown until they are built.

#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::webview {

class WebviewService final : public Service {
 public:
  std::string_view name() const override { return "webview"; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace veyra::webview
