// Feeds parse_bridge_call the text of one message from a page, as the bridge's message handler hands
// it over. A call it accepts names a command and both callbacks, holds only UTF-8 text (bad bytes and
// lone surrogates read as U+FFFD), and reads the same again once written out the way page_bridge.js
// writes a call. A refused message that still names callbacks names real ones (never 0).

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "veyra/backends/gtk/page_bridge.hpp"

namespace {

using veyra::Json;
using veyra::gtk::BridgeCall;

// The message that page_bridge.js sends for `call`. Dumping throws on text that is not UTF-8, which
// ends the run as a failure: the reader promised to have replaced it.
std::string message_of(const BridgeCall& call) {
  Json payload = Json::object();
  if (const auto* json = std::get_if<Json>(&call.body)) {
    payload["json"] = *json;
  } else {
    const auto& bytes = std::get<veyra::Bytes>(call.body);
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    payload["bytes"] = encoded;
    g_free(encoded);
  }
  Json message = {{"cmd", call.command},
                  {"callback", call.callbacks.ok},
                  {"error", call.callbacks.error},
                  {"payload", std::move(payload)}};
  if (call.document != 0) message["document"] = call.document;
  return message.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto call = veyra::gtk::parse_bridge_call(text);
  if (!call) {
    const auto& callbacks = call.error().callbacks;
    if (callbacks && (callbacks->ok == 0 || callbacks->error == 0)) __builtin_trap();
    return 0;
  }
  if (call->command.empty() || call->callbacks.ok == 0 || call->callbacks.error == 0) __builtin_trap();

  const auto again = veyra::gtk::parse_bridge_call(message_of(*call));
  if (!again || again->command != call->command || again->body != call->body ||
      again->callbacks.ok != call->callbacks.ok || again->callbacks.error != call->callbacks.error ||
      again->document != call->document)
    __builtin_trap();
  return 0;
}
