#include "veyra/backends/gtk/page_bridge.hpp"

#include <glib.h>

#include <limits>

#include "veyra_backend_gtk_embedded.hpp"

namespace veyra::gtk {
namespace {

std::optional<std::uint32_t> callback_id(const Json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto id = it->get<std::uint64_t>();
  if (id == 0 || id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

Result<Bytes> decode_base64(const std::string& text) {
  // g_base64_decode skips characters outside the alphabet; a message from the bridge has none.
  for (const char c : text) {
    const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/' || c == '=';
    if (!valid) return fail("the bytes of the call are not base64");
  }
  gsize length = 0;
  guchar* data = g_base64_decode(text.c_str(), &length);
  Bytes bytes(data, data + length);
  g_free(data);
  return bytes;
}

std::string base64(const Bytes& bytes) {
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// JSON is a JavaScript expression; invalid UTF-8 from native code becomes U+FFFD rather than an
// answer that cannot be written.
std::string js_value(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string run_callback(std::uint32_t callback, const std::string& value) {
  return "window.__VEYRA_INTERNALS__?.runCallback(" + std::to_string(callback) + ", " + value + ");";
}

}  // namespace

std::expected<BridgeCall, BadCall> parse_bridge_call(std::string_view text) {
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return std::unexpected(BadCall{Error("the page sent a message that is not a call"), std::nullopt});

  const auto ok = callback_id(message, "callback");
  const auto error = callback_id(message, "error");
  if (!ok || !error)
    return std::unexpected(BadCall{Error("the page sent a call without its callbacks"), std::nullopt});
  const CallCallbacks callbacks{*ok, *error};
  auto refuse = [&](std::string why) { return std::unexpected(BadCall{Error(std::move(why)), callbacks}); };

  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return refuse("the call names no command");

  const auto payload = message.find("payload");
  if (payload == message.end() || !payload->is_object()) return refuse("the call carries no arguments");
  InvokeBody body;
  if (const auto json = payload->find("json"); json != payload->end()) {
    body = *json;
  } else if (const auto bytes = payload->find("bytes"); bytes != payload->end() && bytes->is_string()) {
    auto decoded = decode_base64(bytes->get<std::string>());
    if (!decoded) return refuse(decoded.error().message);
    body = std::move(*decoded);
  } else {
    return refuse("the call carries no arguments");
  }
  return BridgeCall{cmd->get<std::string>(), std::move(body), callbacks};
}

std::string answer_script(const CallCallbacks& callbacks, const InvokeResponse& response) {
  std::uint32_t id = 0;
  std::string value;
  if (const auto* json = std::get_if<0>(&response.value)) {
    id = callbacks.ok;
    value = js_value(*json);
  } else if (const auto* bytes = std::get_if<1>(&response.value)) {
    id = callbacks.ok;
    value = "Uint8Array.from(atob(\"" + base64(*bytes) + "\"), (c) => c.charCodeAt(0)).buffer";
  } else {
    id = callbacks.error;
    value = js_value(Json(std::get<2>(response.value)));
  }
  return run_callback(id, value);
}

std::string callback_script(std::uint32_t callback, const Json& value) {
  return run_callback(callback, js_value(value));
}

std::string bridge_script(std::string_view window_label, std::string_view webview_label) {
  const Json metadata{{"window", window_label}, {"webview", webview_label}};
  return "(" + std::string(scripts::page_bridge_js_text()) + ")(" + js_value(metadata) + ");";
}

std::string_view relay_script() {
  return scripts::bridge_relay_js_text();
}

}  // namespace veyra::gtk
