#pragma once
// Starting the running program again in this process: the same executable file, the same arguments.

#include <filesystem>
#include <string>
#include <vector>

#include "veyra/base/result.hpp"

namespace veyra {

// The file this process was started from, as the system names it now.
Result<std::filesystem::path> current_executable();

// Replaces this process with `executable`, started with `args` (the program's name first) and this
// process's environment, by argument vector: no shell takes part. Returns only when that fails.
Error exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace veyra
