#include "src/lib/commands.hpp"

#include <string_view>

#include "src/lib/set_complete.hpp"
#include "veyra/runtime/runtime.hpp"

namespace kestrova {

std::string greeting(const std::string& name) {
  // Sized once: a page may send a name of megabytes.
  constexpr std::string_view kBefore = "Hello ", kAfter = " from C++!";
  std::string text;
  text.reserve(kBefore.size() + name.size() + kAfter.size());
  text.append(kBefore).append(name).append(kAfter);
  return text;
}

bool on_invoke(veyra::AppHandle app, veyra::Invoke invoke) {
  const std::string& command = invoke.message().command;
  if (command == "set_complete") {
    app.runtime().spawn(
        [app, invoke = std::move(invoke)]() mutable { set_complete_command(app, std::move(invoke)); });
    return true;
  }
  if (command == "greet") {
    auto name = invoke.arg<std::string>("name");
    if (!name)
      invoke.resolver().reject(name.error().message);
    else
      invoke.resolver().resolve(greeting(*name));
    return true;
  }
  return false;
}

}  // namespace kestrova
