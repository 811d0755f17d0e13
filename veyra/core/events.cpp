/*
 * Parses and matches event targets, checks event names, builds what page handlers receive, maps
 * window events to page event names and keeps the registry of page listeners. An emitter checks
 * the name, then asks reached_by, which filters by event name and by reaches() under the
 * registry's mutex and returns copies, so handlers are called with no lock held. Listener ids come
 * from one counter shared by all pages, and removal must match id, page and event together.
 */
#include "veyra/core/events.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace veyra {
namespace {

// The spellings pages use, looked up by their first member; their order matches the list in the
// unknown-kind error below.
constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 5> kKinds{{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

// WebviewWindow counts as naming both a window and a web view, so it meets a Window or a Webview
// target of the same label.
bool names_window(EventTarget::Kind kind) {
  return kind == EventTarget::Kind::Window || kind == EventTarget::Kind::WebviewWindow;
}
bool names_webview(EventTarget::Kind kind) {
  return kind == EventTarget::Kind::Webview || kind == EventTarget::Kind::WebviewWindow;
}

// Explicit ASCII ranges rather than a locale-dependent test: "app:ready/1" passes, while "app
// ready" fails on the space.
bool allowed_in_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

}  // namespace

// Adapts the Result to the value reader's Read; `out` is left untouched when parsing fails.
Read read_value(const Json& value, EventTarget& out) {
  auto target = parse_event_target(value);
  if (!target) return bad_value(target.error().message);
  out = std::move(*target);
  return {};
}

Result<EventTarget> parse_event_target(const Json& value) {
  // The error quotes the whole value as given, whatever its shape.
  const auto invalid = [&] {
    return fail("invalid event target " + value.dump() + ": expected {kind, label}");
  };
  if (!value.is_object()) return invalid();
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return invalid();
  // The match is exact and case-sensitive, so "window" is an unknown kind.
  const auto known =
      std::ranges::find(kKinds, kind->get_ref<const std::string&>(), &decltype(kKinds)::value_type::first);
  if (known == kKinds.end())
    return fail("unknown event target kind " + kind->dump() +
                R"(: expected "Any", "AnyLabel", "Window", "Webview" or "WebviewWindow")");
  // Any returns before the label is read, so a label sent with it is ignored and the target's
  // label stays empty.
  if (known->second == EventTarget::Kind::Any) return EventTarget::any();
  const auto label = value.find("label");
  // Only the type is checked; an empty string is accepted as a label.
  if (label == value.end() || !label->is_string())
    return fail("event target " + kind->dump() + " needs a label: got " + value.dump());
  return EventTarget{known->second, label->get<std::string>()};
}

bool reaches(const EventTarget& sent_to, const EventTarget& listened_for) {
  using Kind = EventTarget::Kind;
  // Any on either side matches without comparing labels.
  if (sent_to.kind == Kind::Any || listened_for.kind == Kind::Any) return true;
  // Past Any, labels must be equal, whatever the kinds.
  if (sent_to.label != listened_for.label) return false;
  if (sent_to.kind == Kind::AnyLabel || listened_for.kind == Kind::AnyLabel) return true;
  // Same label, sent Window and listened Webview: neither term holds, so false; sent WebviewWindow
  // and listened Webview: the web view term holds, so true.
  return (names_window(sent_to.kind) && names_window(listened_for.kind)) ||
         (names_webview(sent_to.kind) && names_webview(listened_for.kind));
}

Result<void> check_event_name(std::string_view name) {
  // An empty name is rejected even though all_of holds for it.
  if (name.empty() || !std::ranges::all_of(name, allowed_in_name))
    return fail("invalid event name " + Json(name).dump() +
                ": event names may hold only letters, digits, `-`, `/`, `:` and `_`");
  return {};
}

Json event_message(std::string_view event, EventId id, const Json& payload) {
  return {{"event", event}, {"id", id}, {"payload", payload}};
}

PageEvent page_event(const WindowEvent& event) {
  namespace we = window_event;
  // std::visit needs an overload here for each alternative of WindowEvent.
  struct Visitor {
    PageEvent operator()(const we::Resized& e) const { return {"veyra://resize", Json(e.size)}; }
    PageEvent operator()(const we::Moved& e) const { return {"veyra://move", Json(e.position)}; }
    PageEvent operator()(const we::CloseRequested&) const { return {"veyra://close-requested", nullptr}; }
    PageEvent operator()(const we::Destroyed&) const { return {"veyra://destroyed", nullptr}; }
    PageEvent operator()(const we::Focused& e) const {
      // One alternative yields two names, chosen by the flag.
      return {e.focused ? "veyra://focus" : "veyra://blur", nullptr};
    }
    PageEvent operator()(const we::ScaleFactorChanged& e) const {
      // A scale change carries the new inner size along with the factor.
      return {"veyra://scale-change", {{"scaleFactor", e.scale_factor}, {"size", Json(e.new_inner_size)}}};
    }
    PageEvent operator()(const we::DragEnter& e) const {
      return {"veyra://drag-enter", {{"paths", e.paths}, {"position", Json(e.position)}}};
    }
    PageEvent operator()(const we::DragOver& e) const {
      return {"veyra://drag-over", {{"position", Json(e.position)}}};
    }
    PageEvent operator()(const we::DragDrop& e) const {
      return {"veyra://drag-drop", {{"paths", e.paths}, {"position", Json(e.position)}}};
    }
    PageEvent operator()(const we::DragLeave&) const { return {"veyra://drag-leave", nullptr}; }
    PageEvent operator()(const we::ThemeChanged& e) const { return {"veyra://theme-changed", Json(e.theme)}; }
  };
  return std::visit(Visitor{}, event);
}

EventId PageListeners::add(PageRef page, std::string event, EventTarget target, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  // Post-increment makes the first id 1, so the default id 0 never names a registered listener.
  const EventId id = next_id_++;
  // Appending keeps the order of adding, which reached_by relies on.
  listeners_.push_back({id, page, std::move(event), std::move(target), handler});
  return id;
}

bool PageListeners::remove(const PageRef& page, std::string_view event, EventId id) {
  std::lock_guard lock(mutex_);
  // Requiring the page too means an id from another page removes nothing and returns false.
  return std::erase_if(listeners_, [&](const Listener& l) {
           return l.id == id && l.page == page && l.event == event;
         }) > 0;
}

void PageListeners::remove_webview(NativeId webview) {
  std::lock_guard lock(mutex_);
  // Drops the listeners of every document of that web view, whatever their document number.
  std::erase_if(listeners_, [webview](const Listener& l) { return l.page.webview == webview; });
}

std::vector<PageListeners::Listener> PageListeners::reached_by(std::string_view event,
                                                               const EventTarget& sent_to) const {
  std::lock_guard lock(mutex_);
  // Copies, so callers can run handlers after mutex_ is released.
  std::vector<Listener> reached;
  for (const auto& listener : listeners_)
    if (listener.event == event && reaches(sent_to, listener.target)) reached.push_back(listener);
  return reached;
}

}  // namespace veyra
