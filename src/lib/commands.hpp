#pragma once
// The client's own page commands: "set_complete" and "greet".

#include <string>

#include "veyra/core/app_handle.hpp"

namespace kestrova {

// "Hello " + name + " from C++!"
std::string greeting(const std::string& name);

// The command handler: true when it took the command. Runs on the main thread.
bool on_invoke(veyra::AppHandle app, veyra::Invoke invoke);

}  // namespace kestrova
