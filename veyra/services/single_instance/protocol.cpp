#include "veyra/services/single_instance/protocol.hpp"

#include <glib.h>

#include <cerrno>
#include <memory>

namespace veyra::single_instance {
namespace {

constexpr std::string_view kSeparator{"\0\0", 2};

// GLib refuses NUL bytes in text it validates, yet NUL is valid UTF-8 and separates the parts of a
// message, so each piece between NULs is judged on its own.
template <class PieceFn>
void for_each_piece(std::string_view text, PieceFn piece_fn) {
  for (;;) {
    const auto end = text.find('\0');
    piece_fn(text.substr(0, end), end != std::string_view::npos);
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

bool is_utf8(std::string_view text) {
  bool valid = true;
  for_each_piece(text, [&](std::string_view piece, bool) {
    valid = valid && g_utf8_validate_len(piece.data(), piece.size(), nullptr) != 0;
  });
  return valid;
}

std::string make_utf8(std::string_view text) {
  std::string out;
  for_each_piece(text, [&](std::string_view piece, bool followed_by_nul) {
    const std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())), g_free);
    out += valid.get();
    if (followed_by_nul) out.push_back('\0');
  });
  return out;
}

}  // namespace

std::string socket_path(std::string_view identifier) {
  std::string path = "/tmp/";
  for (const char c : identifier) path.push_back(c == '.' || c == '-' ? '_' : c);
  path += "_si.sock";
  return path;
}

std::string encode_message(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message = is_utf8(cwd) ? std::string(cwd) : std::string();
  message += kSeparator;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += make_utf8(args[i]);
  }
  return message;
}

std::optional<LaunchMessage> decode_message(std::string_view bytes) {
  if (!is_utf8(bytes)) return std::nullopt;
  LaunchMessage message;
  std::string_view arg_text;
  if (const auto split = bytes.find(kSeparator); split != std::string_view::npos) {
    message.cwd = bytes.substr(0, split);
    arg_text = bytes.substr(split + kSeparator.size());
  }
  for (;;) {
    const auto end = arg_text.find('\0');
    message.args.emplace_back(arg_text.substr(0, end));
    if (end == std::string_view::npos) break;
    arg_text.remove_prefix(end + 1);
  }
  return message;
}

Role choose_role(int connect_errno, bool peer_is_own_user) {
  switch (connect_errno) {
    case 0:
      return peer_is_own_user ? Role::kHandOver : Role::kRunAlone;
    // A missing file, or one that nobody accepts on (left by an instance that was killed), is free.
    case ENOENT:
    case ECONNREFUSED:
      return Role::kListen;
    default:
      return Role::kRunAlone;
  }
}

}  // namespace veyra::single_instance
