/*
 * Turns the arguments that a later launch hands over into one readable line and acts on them.
 * quoted_list writes each argument between double quotes, with escapes, via append_quoted, which
 * walks the argument one UTF-8 code point at a time and uses is_printable to decide which
 * characters are escaped. on_second_instance prints that list twice, sends the first argument
 * containing "://" to the pages as a deep-link event, and then focuses the main window.
 */
#include "src/lib/second_instance.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "context/app_context.hpp"
#include "veyra/base/lines.hpp"

namespace kestrova {
namespace {

// Separators, control and format characters, surrogates, private-use and unassigned code points show
// nothing readable; the plain space is the one separator that prints as itself.
bool is_printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

void append_quoted(std::string& out, const std::string& arg) {
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(arg.data());
  const auto length = static_cast<std::int32_t>(arg.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // On an ill-formed sequence this advances i past the bad bytes and sets c negative, which
    // matches no case below.
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        // Bytes that are not UTF-8 are kept as they came; the listener only passes on valid text.
        if (c >= 0 && (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c))) {
          char escaped[16];
          (void)std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          // Copies the original bytes from start to i, so a multi-byte character or an ill-formed
          // run is kept exactly as it was read.
          out.append(arg, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string quoted_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, args[i]);
  }
  out += "]";
  return out;
}

void on_second_instance(veyra::AppHandle& app, std::vector<std::string> args, std::string) {
  const std::string list = quoted_list(args);
  veyra::out_quoted_line("a new app instance was opened with " + list +
                         " and the deep link event was already triggered");
  veyra::out_quoted_line("New instance args: " + list);

  for (const auto& arg : args) {
    // Only the first argument containing "://" is forwarded: after it, the loop breaks.
    if (arg.find("://") == std::string::npos) continue;
    veyra::out_line("Forwarding Deep Link: " + arg);
    // A failed emit returns at once, so the main window is not focused.
    if (!app.emit(kDeepLinkEvent, arg)) return;
    break;
  }
  if (const auto main = app.get_webview_window(kMainLabel)) (void)main->set_focus();
}

}  // namespace kestrova
