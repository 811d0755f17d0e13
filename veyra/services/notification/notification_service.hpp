#pragma once
// The notification service. For now it only carries the page script that replaces the page's
// window.Notification; its commands are answered as unknown until they are built.

#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra::notification {

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace veyra::notification
