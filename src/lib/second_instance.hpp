#pragma once
// What the running instance does when a later launch hands it its arguments.

#include <string>
#include <vector>

#include "veyra/core/app_handle.hpp"

namespace kestrova {

inline constexpr std::string_view kDeepLinkEvent = "app:deep-link-received";

// ["a", "b\n"]: each argument quoted, with \" \\ \t \r \n \0 and \u{...} for other control, combining
// and unprintable characters.
std::string quoted_list(const std::vector<std::string>& args);

// Prints the arguments, forwards the first one containing "://" to every page and focuses "main".
// Runs on a worker thread, one later launch at a time.
void on_second_instance(veyra::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace kestrova
