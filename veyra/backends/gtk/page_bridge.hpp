#pragma once
// The page bridge's wire format, without the engine: what page_bridge.js sends for one call, and the
// script that hands the answer back to the page's callbacks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/core/invoke.hpp"

namespace veyra::gtk {

// The callbacks that the page registered for one call; the answer goes to exactly one of them.
struct CallCallbacks {
  std::uint32_t ok = 0;
  std::uint32_t error = 0;
};

struct BridgeCall {
  std::string command;
  InvokeBody body;
  CallCallbacks callbacks;
};

// A message that is not a call. When the message still names its callbacks, the page can be told.
struct BadCall {
  Error error;
  std::optional<CallCallbacks> callbacks;
};

// What one message may hold at most. The depth counts every array and object, the message's own
// included, and is checked before anything is parsed: no later step (copy, dump, destruction) then
// recurses over page data deeper than this.
inline constexpr std::size_t kMaxCallDepth = 128;
inline constexpr std::size_t kMaxCallBytes = 64 * 1024 * 1024;

// Lone UTF-16 surrogates, escaped or as the engine encodes them, and bytes that are not UTF-8 are read
// as U+FFFD, as the web does when it encodes text. A message over the bounds is refused, to its
// callbacks when it names them.
std::expected<BridgeCall, BadCall> parse_bridge_call(std::string_view message);

// A script for the page's own world that runs the right callback with `response`: the ok one with a
// JSON value or an ArrayBuffer, the error one with the error text. Harmless in a page that no longer
// has those callbacks.
std::string answer_script(const CallCallbacks& callbacks, const InvokeResponse& response);
// A script for the page's own world that runs the page's callback `callback` with `value`; harmless in
// a page that has no such callback.
std::string callback_script(std::uint32_t callback, const Json& value);

// The bridge for a web view, with its window's and its own labels filled in.
std::string bridge_script(std::string_view window_label, std::string_view webview_label);
// The relay of the isolated world; the same for every web view.
std::string_view relay_script();

// The name of the isolated world and of the message handler registered only there.
inline constexpr const char* kBridgeWorld = "veyra-bridge";
inline constexpr const char* kMessageHandler = "veyra";

}  // namespace veyra::gtk
