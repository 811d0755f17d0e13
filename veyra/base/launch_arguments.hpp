#pragma once
// The process's own command line. The client's entry takes no arguments, so the services that need
// them (later launches, deep links) read them from the system.

#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// Every argument of this process, the program path first, as the system holds them (bytes, not
// necessarily UTF-8). Empty when the system does not tell.
std::vector<std::string> launch_arguments();

// A command line in the form the system keeps it: each argument followed by one NUL byte.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace veyra
