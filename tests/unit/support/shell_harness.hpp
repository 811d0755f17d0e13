#pragma once
// The shell's services as a page in window "main" calls them on the in-process backend.

#include <string>
#include <vector>

#include "tests/unit/support/ipc_harness.hpp"

namespace veyra::testing {

inline AppContext shell_context(const std::vector<std::string>& keys) {
  auto context = two_local_windows(keys);
  context.config.product_name = "kestrel";
  context.config.identifier = "org.example.kestrel";
  context.package_info.name = "kestrel";
  context.package_info.version = *SemVer::parse("1.2.3");
  return context;
}

struct ShellHarness : InprocApp {
  explicit ShellHarness(const std::vector<std::string>& keys)
      : InprocApp(shell_context(keys), [](Builder& builder) { builder.enable_default_menu(false); }) {}

  // The callbacks that native code has run in the page of `label`, once the work queued so far is done.
  std::vector<InprocBackend::PageCallback> callbacks(std::string_view label) {
    backend->call_on_main([] {});
    return backend->window(label)->callbacks;
  }

  // The answer of the call from "main", or the refusal as `error`.
  Json answer(const std::string& command, Json args, std::string* error = nullptr) {
    const auto response = call("main", command, std::move(args));
    if (const auto* value = std::get_if<Json>(&response.value)) return *value;
    if (error != nullptr) *error = error_of(response);
    return Json("refused: " + error_of(response));
  }
};

}  // namespace veyra::testing
