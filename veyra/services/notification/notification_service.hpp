#pragma once
// The notification service: "plugin:notification|notify" and "show" hand a notification to the
// desktop's notification server (org.freedesktop.Notifications on the session bus);
// "is_permission_granted", "request_permission" and "check_permissions" say whether there is one.
// Without a bus or a server, showing fails with an error that says which is missing, in bounded time.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veyra/base/value_reader.hpp"
#include "veyra/core/service.hpp"

namespace veyra::notification {

// What the page's options carry for the server; the web's other options (tag, data, ...) have no
// place in a desktop notification and are ignored.
struct NotifyOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> icon;
};
Read read_value(const Json& value, NotifyOptions& out);

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  std::span<const Command> commands() const override;
  // Replaces the page's `window.Notification`.
  std::vector<std::string> page_scripts() const override;

  // Answer once the server has taken the notification.
  Result<void> notify(CommandContext& context, NotifyOptions options);
  Result<bool> is_permission_granted(CommandContext& context);
  // "granted" with a server on the bus, else "denied".
  Result<std::string> request_permission(CommandContext& context);
  Result<std::string> check_permissions(CommandContext& context);
};

}  // namespace veyra::notification
