#pragma once
// The client's own page commands: "set_complete" and "greet".

#include <span>
#include <string>

#include "veyra/core/service.hpp"

namespace kestrova {

// "Hello " + name + " from C++!"
std::string greeting(const std::string& name);

// The rows of the client's commands, for the builder's command handler.
std::span<const veyra::Command> client_commands();

}  // namespace kestrova
