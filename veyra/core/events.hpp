#pragma once
// Events to pages: their names, the targets that emits and listeners name, and the listeners that pages
// registered. A listener belongs to the page (web view and document) that registered it; native code
// reaches it by calling the page's handler callback with {event, id, payload}.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/value_reader.hpp"
#include "veyra/core/invoke.hpp"
#include "veyra/core/window_event.hpp"

namespace veyra {

// Which windows and web views an event is sent to, or which a listener wants to hear about. A window
// and its web view share their label.
struct EventTarget {
  enum class Kind { Any, AnyLabel, Window, Webview, WebviewWindow };

  Kind kind = Kind::Any;
  std::string label;  // empty for Any

  static EventTarget any() { return {}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) { return {Kind::WebviewWindow, std::move(label)}; }

  bool operator==(const EventTarget&) const = default;
};

// The target as pages write it: {kind: "Any"} or {kind: "AnyLabel" | "Window" | "Webview" |
// "WebviewWindow", label}.
Result<EventTarget> parse_event_target(const Json& value);
// As parse_event_target, for a command's arguments.
Read read_value(const Json& value, EventTarget& out);

// Whether an event sent to `sent_to` reaches a listener of `listened_for`: when the two name a common
// window or web view. Any names everything, AnyLabel everything of its label, WebviewWindow the window
// and the web view of its label.
bool reaches(const EventTarget& sent_to, const EventTarget& listened_for);

// Event names are made of ASCII letters and digits, "-", "/", ":" and "_".
Result<void> check_event_name(std::string_view name);

using EventId = std::uint64_t;

// What a page listener's handler is called with.
Json event_message(std::string_view event, EventId id, const Json& payload);

// A window event as the pages' window handles listen for it: "veyra://resize" and the rest.
struct PageEvent {
  std::string name;
  Json payload;
};
PageEvent page_event(const WindowEvent& event);

// The listeners of every page. Any thread.
class PageListeners {
 public:
  struct Listener {
    EventId id = 0;
    PageRef page;
    std::string event;
    EventTarget target;
    std::uint32_t handler = 0;  // the page's callback
  };

  EventId add(PageRef page, std::string event, EventTarget target, std::uint32_t handler);
  // Only `page` may remove its own listeners. False when it has no listener of that event and id.
  bool remove(const PageRef& page, std::string_view event, EventId id);
  // Every listener of the web view: its page has gone.
  void remove_webview(NativeId webview);
  // The listeners of `event` that an event sent to `sent_to` reaches, in the order they were added.
  std::vector<Listener> reached_by(std::string_view event, const EventTarget& sent_to) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  EventId next_id_ = 1;
};

}  // namespace veyra
