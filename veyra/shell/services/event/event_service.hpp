#pragma once
// The shell's event service: "plugin:event|listen", "unlisten", "emit" and "emit_to". Pages listen for
// events by name and target; what they emit reaches the listeners of every page and native code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/value_reader.hpp"
#include "veyra/core/events.hpp"
#include "veyra/core/service.hpp"

namespace veyra::event {

// An event's name, checked as events are named.
struct EventName {
  std::string text;
};
// The page's callback that hears the event.
struct CallbackId {
  std::uint32_t value = 0;
};
// A listener's id, as `listen` answered it.
struct ListenerId {
  EventId value = 0;
};
Read read_value(const Json& value, EventName& out);
Read read_value(const Json& value, CallbackId& out);
Read read_value(const Json& value, ListenerId& out);

class EventService final : public Service {
 public:
  std::string_view name() const override { return "event"; }
  std::span<const Command> commands() const override;
  std::vector<std::string> page_scripts() const override;

  // Main thread, as every command of this service is.
  Result<EventId> listen(CommandContext& context, EventName event, EventTarget target, CallbackId handler);
  Result<void> unlisten(CommandContext& context, EventName event, ListenerId id);
  // A page may leave the payload out: JSON has no undefined.
  Result<void> emit(CommandContext& context, EventName event, std::optional<Json> payload);
  Result<void> emit_to(CommandContext& context, EventName event, EventTarget target,
                       std::optional<Json> payload);
};

}  // namespace veyra::event
