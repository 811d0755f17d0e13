/*
 * Routes the event commands by name to listen, unlisten and emit. Each reads and checks its
 * arguments through the helpers above it and rejects the page's promise with the first failure's
 * message before it touches the core. Listening records the listener in the core's per-page table,
 * then runs a script in the page's webview that hands it to the registry script supplied by
 * page_scripts, and answers the new id. Emitting passes the event, target and payload to the core,
 * whose failure also rejects.
 */
#include "veyra/services/event/event_service.hpp"

#include <limits>

#include "veyra/core/app_core.hpp"
#include "veyra/core/events.hpp"
#include "veyra_core_embedded.hpp"

namespace veyra::event {
namespace {

// The name must be a string and also pass check_event_name; a name that fails the check is
// reported as an invalid "event" argument carrying the checker's message.
Result<std::string> event_arg(const Invoke& invoke) {
  auto name = invoke.string_arg("event");
  if (!name) return name;
  if (auto checked = check_event_name(*name); !checked)
    return fail(invalid_args(invoke.message().command, "event", checked.error().message));
  return name;
}

// A missing or unreadable "target" passes its error through unchanged; only a value that fails
// parse_event_target is reported as an invalid "target" argument.
Result<EventTarget> target_arg(const Invoke& invoke) {
  auto value = invoke.arg("target");
  if (!value) return std::unexpected(value.error());
  auto target = parse_event_target(*value);
  if (!target) return fail(invalid_args(invoke.message().command, "target", target.error().message));
  return target;
}

// A whole number in [1, max]: a callback id or an event id.
template <class Id>
Result<Id> id_arg(const Invoke& invoke, std::string_view key, std::string_view what) {
  auto value = invoke.arg(key);
  if (!value) return std::unexpected(value.error());
  // The type's own maximum bounds the number, and zero is refused as well: for a uint32_t handler,
  // 0 and 4294967296 both fail with a message naming `what`.
  const auto id = whole_number(*value, std::numeric_limits<Id>::max());
  if (!id || *id == 0) return fail(invalid_args(invoke.message().command, key, invalid_type(*value, what)));
  return static_cast<Id>(*id);
}

// A page may leave the payload out: JSON has no undefined.
Result<Json> payload_arg(const Invoke& invoke) {
  // In an object body a missing "payload" key gives a default-constructed Json instead of an
  // error; only a body that is not a JSON object falls through to invoke.arg.
  if (const auto* body = std::get_if<Json>(&invoke.message().body); body != nullptr && body->is_object()) {
    const auto it = body->find("payload");
    return it == body->end() ? Json() : *it;
  }
  return invoke.arg("payload");  // says why the body holds no arguments
}

// The event name goes through Json::dump so that quotes or backslashes in it become a valid script
// string; the optional call does nothing when the registry object is absent.
std::string registration_script(const std::string& event, EventId id, std::uint32_t handler) {
  return "window.__VEYRA_EVENT_PLUGIN_INTERNALS__?.registerListener(" + Json(event).dump() + ", " +
         std::to_string(id) + ", " + std::to_string(handler) + ");";
}

}  // namespace

// False tells the caller that this service has no such command.
bool EventService::handle(std::string_view command, Invoke& invoke) {
  if (command == "listen")
    listen(invoke);
  else if (command == "unlisten")
    unlisten(invoke);
  else if (command == "emit")
    emit(invoke, false);
  else if (command == "emit_to")
    emit(invoke, true);
  else
    return false;
  return true;
}

std::vector<std::string> EventService::page_scripts() const {
  return {std::string(scripts::listener_registry_js_text())};
}

void EventService::listen(Invoke& invoke) {
  const auto& resolver = invoke.resolver();
  auto event = event_arg(invoke);
  if (!event) return resolver.reject(event.error().message);
  auto target = target_arg(invoke);
  if (!target) return resolver.reject(target.error().message);
  auto handler = id_arg<std::uint32_t>(invoke, "handler", "a callback id");
  if (!handler) return resolver.reject(handler.error().message);

  const PageRef& page = invoke.message().page;
  const EventId id = core_.page_listeners().add(page, *event, std::move(*target), *handler);
  // Before the answer, so that the page can stop the listener as soon as it has its id.
  core_.backend().evaluate_script(page.webview, registration_script(*event, id, *handler));
  resolver.resolve(id);
}

void EventService::unlisten(Invoke& invoke) {
  const auto& resolver = invoke.resolver();
  auto event = event_arg(invoke);
  if (!event) return resolver.reject(event.error().message);
  auto id = id_arg<EventId>(invoke, "eventId", "an event id");
  if (!id) return resolver.reject(id.error().message);
  // A listener that already stopped (`once` stops before its handler runs) is no error.
  core_.page_listeners().remove(invoke.message().page, *event, *id);
  resolver.resolve(nullptr);
}

void EventService::emit(Invoke& invoke, bool with_target) {
  const auto& resolver = invoke.resolver();
  auto event = event_arg(invoke);
  if (!event) return resolver.reject(event.error().message);
  // Plain "emit" never reads a target and goes to every listener; only "emit_to" reads one.
  Result<EventTarget> target = EventTarget::any();
  if (with_target) target = target_arg(invoke);
  if (!target) return resolver.reject(target.error().message);
  auto payload = payload_arg(invoke);
  if (!payload) return resolver.reject(payload.error().message);
  if (auto sent = core_.emit_to(*target, *event, *payload); !sent)
    return resolver.reject(sent.error().message);
  resolver.resolve(nullptr);
}

}  // namespace veyra::event
