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
  std::uint32_t document = 0;  // the calling document's own number; 0 when the message names none
};

// A message that is not a call. When the message still names its callbacks, the page can be told.
struct BadCall {
  Error error;
  std::optional<CallCallbacks> callbacks;
  std::uint32_t document = 0;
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

// Where a delivery stands among everything native code sends one document: answers, events and channel
// messages. Answers go back as the reply to the page's message, the rest as scripts, and one can
// overtake the other; the page runs its deliveries in the order of their numbers instead.
struct Delivery {
  std::uint32_t document = 0;  // the document's own number, which it sends with each call
  std::uint64_t number = 0;    // counted from 0 for each document
};

// The numbering of one web view's deliveries. Main thread only.
class DeliveryOrder {
 public:
  // Another top-level document committed: nothing can be meant for it before it has called.
  void new_document() { *this = {}; }
  // A call of the document numbered `document` (0: the message named none).
  void heard_from(std::uint32_t document) {
    if (document == 0 || document == document_) return;
    document_ = document;
    next_ = 0;
  }
  std::uint32_t document() const { return document_; }
  // The next delivery, or none while no document of this web view has called.
  std::optional<Delivery> next() {
    if (document_ == 0) return std::nullopt;
    return Delivery{document_, next_++};
  }

 private:
  std::uint32_t document_ = 0;
  std::uint64_t next_ = 0;
};

// The reply to a page's message that answers it with `response` (the ok callback with a JSON value or
// bytes, the error callback with the error text), for the bridge's relay to hand over.
std::string answer_reply(const Delivery& delivery, const CallCallbacks& callbacks,
                         const InvokeResponse& response);
// A script for the page's own world that does the same, where the answer cannot go as a reply.
std::string answer_script(const Delivery& delivery, const CallCallbacks& callbacks,
                          const InvokeResponse& response);
// A script for the page's own world that runs the page's callback `callback` with `value`. Both scripts
// are harmless in a page that no longer has the callback, or that is another document.
std::string callback_script(const Delivery& delivery, std::uint32_t callback, const Json& value);

// The body of an async function for the page's own world that runs the page's callback `callback` with
// `value` in its delivery's turn, as callback_script does, and returns true once what the callback
// returned has fulfilled, false when the delivery is another document's (document 0: no document's)
// or the document has no such callback (any more). It throws when the callback fails.
std::string await_callback_body(const Delivery& delivery, std::uint32_t callback, const Json& value);

// The bridge for a web view, with its window's and its own labels filled in.
std::string bridge_script(std::string_view window_label, std::string_view webview_label);
// The relay of the isolated world; the same for every web view.
std::string_view relay_script();

// The name of the isolated world and of the message handler registered only there.
inline constexpr const char* kBridgeWorld = "veyra-bridge";
inline constexpr const char* kMessageHandler = "veyra";

}  // namespace veyra::gtk
