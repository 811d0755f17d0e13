#include "veyra/backends/gtk/page_bridge.hpp"

#include <glib.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "veyra_page_bridge_embedded.hpp"

namespace veyra::gtk {
namespace {

std::optional<std::uint32_t> callback_from(std::uint64_t id) {
  if (id == 0 || id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::optional<std::uint32_t> callback_id(const Json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  return callback_from(it->get<std::uint64_t>());
}

// --- The pass over a message's text before it is parsed. ---

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kReplacementEscape = "\\uFFFD";

struct ScannedText {
  bool too_deep = false;
  bool repaired = false;
  std::string text;  // the repaired text; empty unless `repaired`
};

// The UTF-8 sequence at a byte of 0x80 or more: its length, and whether it is valid. An invalid one
// spans its longest well-formed start (at least one byte), which becomes one U+FFFD. A surrogate
// counts as invalid: the engine writes a lone one as those three bytes.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) -> unsigned {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = byte(k);
    if (b < (k == 1 ? second_low : 0x80u) || b > (k == 1 ? second_high : 0xBFu)) return {k, false};
  }
  const bool surrogate = lead == 0xED && byte(1) >= 0xA0;
  return {length, !surrogate};
}

// The UTF-16 unit of the four hexadecimal digits at `at`, or none.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}
bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One pass over the text: how deep its arrays and objects nest, and the text with U+FFFD in place of
// lone surrogates and bytes that are not UTF-8. The text is copied only when something is replaced.
// Text that is not JSON passes through for the parser to refuse.
ScannedText scan_message(std::string_view text) {
  ScannedText out;
  std::size_t copied = 0;  // the text before this is in out.text already
  auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    if (!out.repaired) out.text.reserve(text.size() + 64);
    out.repaired = true;
    out.text.append(text.substr(copied, at - copied)).append(with);
    copied = at + length;
  };
  std::size_t depth = 0;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence(text, i);
      if (!sequence.valid) replace(i, sequence.length, kReplacementCharacter);
      i += sequence.length;
    } else if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth > kMaxCallDepth) out.too_deep = true;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      ++i;
    } else if (c == '"') {
      in_string = false;
      ++i;
    } else if (c != '\\' || i + 1 == text.size()) {
      ++i;
    } else if (text[i + 1] != 'u') {
      // The escaped character is skipped unless it starts a UTF-8 sequence, which is judged above.
      i += static_cast<unsigned char>(text[i + 1]) < 0x80 ? 2u : 1u;
    } else if (const auto unit = hex_unit(text, i + 2); !unit) {
      i += 2;  // not an escape: the parser refuses it
    } else if (is_high_surrogate(*unit)) {
      const auto next = text.substr(i + 6, 2) == "\\u" ? hex_unit(text, i + 8) : std::nullopt;
      if (next && is_low_surrogate(*next)) {
        i += 12;
      } else {
        replace(i, 6, kReplacementEscape);
        i += 6;
      }
    } else {
      if (is_low_surrogate(*unit)) replace(i, 6, kReplacementEscape);
      i += 6;
    }
  }
  if (out.repaired) out.text.append(text.substr(copied));
  return out;
}

// The callbacks and the document number of a message that is not parsed whole: the top-level members
// "callback", "error" and "document", read without keeping anything else, and no further than needed.
class CallbackReader final : public nlohmann::json_sax<Json> {
 public:
  std::optional<CallCallbacks> callbacks() const {
    if (!ok_ || !error_) return std::nullopt;
    return CallCallbacks{*ok_, *error_};
  }
  std::uint32_t document() const { return document_.value_or(0); }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && member_ != Member::Other) {
      (member_ == Member::Ok ? ok_ : member_ == Member::Error ? error_ : document_) = callback_from(value);
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return enter(true); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      member_ = name == "callback"   ? Member::Ok
                : name == "error"    ? Member::Error
                : name == "document" ? Member::Document
                                     : Member::Other;
    }
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(false); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Member { Other, Ok, Error, Document };

  // Stops the parse once all three are known, and at anything but an object at the top.
  bool scalar() {
    member_ = Member::Other;
    return depth_ > 0 && !(ok_ && error_ && document_);
  }
  bool enter(bool object) {
    if (depth_ == 0 && !object) return false;
    member_ = Member::Other;
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return depth_ > 0;
  }

  std::size_t depth_ = 0;
  Member member_ = Member::Other;
  std::optional<std::uint32_t> ok_;
  std::optional<std::uint32_t> error_;
  std::optional<std::uint32_t> document_;
};

BadCall bad_call(std::string why, std::string_view text) {
  CallbackReader reader;
  Json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, false);
  return BadCall{Error(std::move(why)), reader.callbacks(), reader.document()};
}

std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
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

// An answer may be megabytes long: its parts are copied once, into a string of the whole size.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string whole;
  whole.reserve(size);
  for (const std::string_view part : parts) whole += part;
  return whole;
}

std::string run_callback(const Delivery& delivery, std::uint32_t callback, const std::string& value) {
  if (delivery.document == 0)
    return joined({"window.__VEYRA_INTERNALS__?.runCallback(", std::to_string(callback), ", ", value, ");"});
  return joined({"window.__VEYRA_INTERNALS__?.receive(", std::to_string(delivery.document), ", ",
                 std::to_string(delivery.number), ", ", std::to_string(callback), ", ", value, ");"});
}

}  // namespace

std::expected<BridgeCall, BadCall> parse_bridge_call(std::string_view text) {
  // Over a bound, only the callbacks are read, to tell the page.
  if (text.size() > kMaxCallBytes) {
    return std::unexpected(bad_call("the call is larger than " + mebibytes(kMaxCallBytes), text));
  }
  const ScannedText scanned = scan_message(text);
  if (scanned.repaired) text = scanned.text;
  if (scanned.too_deep) {
    return std::unexpected(
        bad_call("the call is nested more than " + std::to_string(kMaxCallDepth) + " levels deep", text));
  }

  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    // Broken after its callbacks, it can still be answered.
    return std::unexpected(bad_call("the page sent a message that is not a call", text));
  }

  const auto ok = callback_id(message, "callback");
  const auto error = callback_id(message, "error");
  const std::uint32_t document = callback_id(message, "document").value_or(0);
  if (!ok || !error) {
    return std::unexpected(
        BadCall{Error("the page sent a call without its callbacks"), std::nullopt, document});
  }
  const CallCallbacks callbacks{*ok, *error};
  auto refuse = [&](std::string why) {
    return std::unexpected(BadCall{Error(std::move(why)), callbacks, document});
  };

  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return refuse("the call names no command");

  const auto payload = message.find("payload");
  if (payload == message.end() || !payload->is_object()) return refuse("the call carries no arguments");
  InvokeBody body;
  if (const auto json = payload->find("json"); json != payload->end()) {
    body = std::move(*json);
  } else if (const auto bytes = payload->find("bytes"); bytes != payload->end() && bytes->is_string()) {
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) return refuse(decoded.error().message);
    body = std::move(*decoded);
  } else {
    return refuse("the call carries no arguments");
  }
  return BridgeCall{std::move(cmd->get_ref<std::string&>()), std::move(body), callbacks, document};
}

std::string answer_reply(const Delivery& delivery, const CallCallbacks& callbacks,
                         const InvokeResponse& response) {
  // [number, callback, value] or, for bytes, [number, callback, base64, 1]; an answer that no document
  // number orders (the message named none) has the number null and runs at once.
  const std::string number = delivery.document != 0 ? std::to_string(delivery.number) : "null";
  if (const auto* json = std::get_if<0>(&response.value))
    return joined({"[", number, ",", std::to_string(callbacks.ok), ",", js_value(*json), "]"});
  if (const auto* bytes = std::get_if<1>(&response.value))
    return joined({"[", number, ",", std::to_string(callbacks.ok), ",\"", base64(*bytes), "\",1]"});
  return joined({"[", number, ",", std::to_string(callbacks.error), ",",
                 js_value(Json(std::get<2>(response.value))), "]"});
}

std::string answer_script(const Delivery& delivery, const CallCallbacks& callbacks,
                          const InvokeResponse& response) {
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
  return run_callback(delivery, id, value);
}

std::string callback_script(const Delivery& delivery, std::uint32_t callback, const Json& value) {
  return run_callback(delivery, callback, js_value(value));
}

std::string await_callback_body(const Delivery& delivery, std::uint32_t callback, const Json& value) {
  return joined({"return await window.__VEYRA_INTERNALS__.awaitCallback(", std::to_string(delivery.document),
                 ", ", std::to_string(delivery.number), ", ", std::to_string(callback), ", ", js_value(value),
                 ");"});
}

std::string bridge_script(std::string_view window_label, std::string_view webview_label) {
  const Json metadata{{"window", window_label}, {"webview", webview_label}};
  return "(" + std::string(scripts::page_bridge_js_text()) + ")(" + js_value(metadata) + ");";
}

std::string_view relay_script() {
  return scripts::bridge_relay_js_text();
}

}  // namespace veyra::gtk
