#pragma once
// Starting another program for the user and letting it run on its own.

#include <sys/types.h>

#include <string>
#include <vector>

#include "veyra/base/result.hpp"

namespace veyra::opener {

// Starts `argv[0]`, looked up on PATH, with `argv` and this process's environment. No shell takes part,
// so no argument can turn into a command. Does not wait for the program; a thread of its own reaps it
// when it ends, so no zombie stays. Answers its process id, or the system's error.
Result<pid_t> spawn_detached(const std::vector<std::string>& argv);

}  // namespace veyra::opener
