#pragma once
// The shell's own services, which every application has: they come before every plug-in.

#include <memory>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra {

std::vector<std::unique_ptr<Service>> make_shell_services();

}  // namespace veyra
