#pragma once
// Whole-line diagnostics on standard output and standard error.
//
// Each line goes out in one write, so lines printed by different threads never mix inside a line. A
// failed write is ignored: nothing the client prints is worth stopping for.

#include <string_view>

namespace veyra {

void out_line(std::string_view line);
void err_line(std::string_view line);

}  // namespace veyra
