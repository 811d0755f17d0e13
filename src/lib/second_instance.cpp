#include "src/lib/second_instance.hpp"

#include <glib.h>

#include <cstdio>

#include "context/app_context.hpp"
#include "veyra/core/lines.hpp"

namespace kestrova {
namespace {

void append_quoted(std::string& out, const std::string& arg) {
  out.push_back('"');
  const char* p = arg.c_str();
  const char* end = p + arg.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {  // not UTF-8: keep the byte as is
      out.push_back(*p++);
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c != ' ' && (g_unichar_iscntrl(c) || g_unichar_ismark(c) || !g_unichar_isprint(c))) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out.append(p, next);
        }
    }
    p = next;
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
  veyra::out_line("a new app instance was opened with " + list + " and the deep link event was already triggered");
  veyra::out_line("New instance args: " + list);

  for (const auto& arg : args) {
    if (arg.find("://") == std::string::npos) continue;
    veyra::out_line("Forwarding Deep Link: " + arg);
    if (!app.emit(kDeepLinkEvent, arg)) return;
    break;
  }
  if (const auto main = app.get_webview_window(kMainLabel)) (void)main->set_focus();
}

}  // namespace kestrova
