/*
 * Escapes text for printing by walking it as UTF-8 with GLib: ASCII bytes are tested directly,
 * longer sequences are decoded, and controls, separators and bidirectional marks become escapes
 * while malformed bytes become U+FFFD. write_line adds the line feed and sends the whole buffer
 * through repeated write calls.
 */
#include "veyra/base/lines.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace veyra {
namespace {

bool needs_escape(gunichar c) {
  // 0x7f to 0x9f covers DEL and the C1 controls together.
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;  // C0, DEL and C1 controls
  switch (c) {
    case 0x061c:  // Arabic letter mark
    case 0x200e:  // left-to-right and right-to-left marks
    case 0x200f:
    case 0x2028:  // line and paragraph separators
    case 0x2029:
      return true;
    default:
      return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);  // embeddings, overrides, isolates
  }
}

void append_escape(std::string& out, gunichar c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case 0:
      out += "\\0";
      return;
    default: {
      char escaped[16];
      (void)std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    }
  }
}

enum class Backslash { kEscape, kKeep };

std::string escape_text(std::string_view text, Backslash backslash) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      // Backslashes are escaped only with kEscape, so out_quoted_line keeps already-quoted text as
      // it is.
      if (needs_escape(lead) || (lead == '\\' && backslash == Backslash::kEscape)) {
        append_escape(out, lead);
      } else {
        out.push_back(static_cast<char>(lead));
      }
      ++i;
      continue;
    }
    const auto left = static_cast<gssize>(text.size() - i);
    const gunichar c = g_utf8_get_char_validated(text.data() + i, left);
    // -1 marks an invalid sequence and -2 one cut off at the end. Only the lead byte is skipped,
    // so "\xE2\x80" at the end becomes two replacements: one for the cut-off lead, one for the
    // lone 0x80.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The sequence is valid here, so the lead byte's length from g_utf8_skip matches what was
    // decoded.
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(g_utf8_skip[lead]));
    if (needs_escape(c)) {
      append_escape(out, c);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

void write_line(int fd, std::string_view line, Backslash backslash = Backslash::kEscape) {
  std::string buffer = escape_text(line, backslash);
  buffer.push_back('\n');
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  // A short write continues from where it stopped; any error other than EINTR drops the rest of
  // the line.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::string line_text(std::string_view text) {
  return escape_text(text, Backslash::kEscape);
}

void out_line(std::string_view line) {
  write_line(STDOUT_FILENO, line);
}
void err_line(std::string_view line) {
  write_line(STDERR_FILENO, line);
}
void out_quoted_line(std::string_view line) {
  write_line(STDOUT_FILENO, line, Backslash::kKeep);
}

}  // namespace veyra
