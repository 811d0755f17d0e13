/*
 * Handles the event service's commands. listen records a listener for the calling page in the
 * app's page-listener table and registers it in the page through a script; unlisten removes it.
 * emit and emit_to hand the event to the app's emitter. The read_value overloads turn a page's
 * JSON arguments into checked EventName, CallbackId and ListenerId values when a command's
 * arguments are read.
 */
#include "veyra/shell/services/event/event_service.hpp"

#include <limits>

#include "veyra/core/command_table.hpp"
#include "veyra_shell_embedded.hpp"

namespace veyra::event {
namespace {

// The event name is JSON-encoded so that quotes or backslashes in it stay inside a string literal,
// and the optional call does nothing on a page without the registry. Event "a", id 7 and handler
// 3, for example, give ...registerListener("a", 7, 3);
std::string registration_script(const std::string& event, EventId id, std::uint32_t handler) {
  return "window.__VEYRA_EVENT_PLUGIN_INTERNALS__?.registerListener(" + Json(event).dump() + ", " +
         std::to_string(id) + ", " + std::to_string(handler) + ");";
}

// The strings after each method name the page's argument keys, one for each parameter after the
// context, in order.
constexpr Command kCommands[] = {
    {"listen", handler<&EventService::listen, "event", "target", "handler">},
    {"unlisten", handler<&EventService::unlisten, "event", "eventId">},
    {"emit", handler<&EventService::emit, "event", "payload">},
    {"emit_to", handler<&EventService::emit_to, "event", "target", "payload">},
};

}  // namespace

Read read_value(const Json& value, EventName& out) {
  if (auto read = veyra::read_value(value, out.text); !read) return read;
  if (auto checked = check_event_name(out.text); !checked) return bad_value(checked.error().message);
  return {};
}

// The id is read into 64 bits with the 32-bit maximum as read_id's bound, which is why the
// narrowing cast after it is done only once the read succeeds.
Read read_value(const Json& value, CallbackId& out) {
  std::uint64_t id = 0;
  if (auto read = read_id(value, id, std::numeric_limits<std::uint32_t>::max(), "a callback id"); !read)
    return read;
  out.value = static_cast<std::uint32_t>(id);
  return {};
}

// A listener id is read straight into its EventId, bounded by EventId's own maximum.
Read read_value(const Json& value, ListenerId& out) {
  return read_id(value, out.value, std::numeric_limits<EventId>::max(), "an event id");
}

std::span<const Command> EventService::commands() const {
  return kCommands;
}

[[gnu::cold]] std::vector<std::string> EventService::page_scripts() const {
  return {std::string(scripts::listener_registry_js_text())};
}

Result<EventId> EventService::listen(CommandContext& context, EventName event, EventTarget target,
                                     CallbackId handler) {
  const PageRef& page = context.page();
  // The table hands back the new id; the listener is stored against the calling page with its
  // target and callback.
  const EventId id = context.app().page_listeners().add(page, event.text, std::move(target), handler.value);
  // Before the answer, so that the page can stop the listener as soon as it has its id.
  if (auto window = context.window()) (void)window->eval(registration_script(event.text, id, handler.value));
  return id;
}

Result<void> EventService::unlisten(CommandContext& context, EventName event, ListenerId id) {
  // A listener that already stopped (`once` stops before its handler runs) is no error.
  context.app().page_listeners().remove(context.page(), event.text, id.value);
  return {};
}

// emit is emit_to aimed at any target.
Result<void> EventService::emit(CommandContext& context, EventName event, std::optional<Json> payload) {
  return emit_to(context, std::move(event), EventTarget::any(), std::move(payload));
}

Result<void> EventService::emit_to(CommandContext& context, EventName event, EventTarget target,
                                   std::optional<Json> payload) {
  // A default-constructed Json stands in for a missing payload; it is static, so the reference
  // passed on stays valid.
  static const Json kNone;
  return context.app().emit_to(target, event.text, payload ? *payload : kNone);
}

}  // namespace veyra::event
