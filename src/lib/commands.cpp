#include "src/lib/commands.hpp"

#include <string_view>

#include "src/lib/set_complete.hpp"
#include "veyra/core/command_table.hpp"

namespace kestrova {

namespace {

veyra::Result<std::string> greet(veyra::CommandContext&, const std::string& name) {
  return greeting(name);
}

constexpr veyra::Command kCommands[] = {
    // Waits for the set-up state's lock, which the other report holds while it waits for the main thread.
    {"set_complete", veyra::handler<&set_complete_command, "task">, veyra::RunOn::worker},
    {"greet", veyra::handler<&greet, "name">},
};

}  // namespace

std::string greeting(const std::string& name) {
  // Sized once: a page may send a name of megabytes.
  constexpr std::string_view kBefore = "Hello ", kAfter = " from C++!";
  std::string text;
  text.reserve(kBefore.size() + name.size() + kAfter.size());
  text.append(kBefore).append(name).append(kAfter);
  return text;
}

std::span<const veyra::Command> client_commands() {
  return kCommands;
}

}  // namespace kestrova
