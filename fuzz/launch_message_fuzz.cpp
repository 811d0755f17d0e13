// Feeds the later-launch socket's reader (decode_message) the bytes a peer sends, and its writer
// (encode_message) the directory and arguments of a launch. What decodes writes back to bytes that
// decode to the same launch. A launch written from any directory and arguments (NUL-free, as the
// system gives them) is heard whole: as many arguments, the UTF-8 ones unchanged, the others made UTF-8,
// and the directory kept when it is UTF-8 and sent empty when not.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/services/single_instance/protocol.hpp"

namespace {

namespace si = veyra::single_instance;

bool is_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr) != 0;
}

// The input as the reader sees it: any bytes.
void check_decode(std::string_view bytes) {
  const auto message = si::decode_message(bytes);
  if (!message) return;
  if (message->args.empty()) __builtin_trap();
  const auto again = si::decode_message(si::encode_message(message->cwd, message->args));
  if (!again || *again != *message) __builtin_trap();
}

// The input as a launch: its NUL-separated pieces are the directory, then the arguments.
void check_encode(std::string_view bytes) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto end = bytes.find('\0');
    pieces.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  const std::string cwd = pieces.front();
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  const auto heard = si::decode_message(si::encode_message(cwd, args));
  if (!heard) __builtin_trap();
  if (heard->cwd != (is_utf8(cwd) ? cwd : std::string())) __builtin_trap();
  // No arguments read back as one empty argument.
  const std::size_t expected_count = args.empty() ? 1 : args.size();
  if (heard->args.size() != expected_count) __builtin_trap();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_utf8(args[i]) ? heard->args[i] != args[i] : !is_utf8(heard->args[i])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_decode(bytes);
  check_encode(bytes);
  return 0;
}
