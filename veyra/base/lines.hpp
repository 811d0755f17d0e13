#pragma once
// Whole-line diagnostics on standard output and standard error.
//
// Each line goes out in one write, so lines printed by different threads never mix inside a line. A
// failed write is ignored: nothing the client prints is worth stopping for.
//
// Lines carry outside text (links of a later launch, a page's values, addresses), so each line goes
// out as line_text writes it: no outside text can start a line of its own or turn the rest around.

#include <string>
#include <string_view>

namespace veyra {

void out_line(std::string_view line);
void err_line(std::string_view line);
// A line whose outside text is already written in a quoted form that escapes every backslash (the
// list form of a later launch's arguments): its backslashes stand as they are, so that its escapes
// are not escaped twice; everything else is written as out_line writes it.
void out_quoted_line(std::string_view line);

// `text` with every backslash, control character, line or paragraph separator and bidirectional
// formatting character written as an escape: a backslash as "\\", tab, carriage return, line feed and
// NUL as "\t", "\r", "\n" and "\0", the others as "\u{<lower-case hex>}", so that a printed "\n" is
// always a line feed of the text. Bytes that are not UTF-8 become U+FFFD. Everything else stands as
// it is.
std::string line_text(std::string_view text);

}  // namespace veyra
