#pragma once
// An application on the in-process backend with two windows, "main" and "other", both showing local
// pages, whose tables admit the event and resources commands and the commands a test names. The loop
// runs on the test's thread while a scenario drives it from another.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/inproc_app.hpp"

namespace veyra::testing {

using namespace std::chrono_literals;

inline AppContext two_local_windows(const std::vector<std::string>& extra_keys) {
  AppContext context;
  context.config.product_name = "ipc";
  WindowSettings main;
  main.label = "main";
  WindowSettings other;
  other.label = "other";
  context.config.windows = {main, other};
  context.config.build.frontend_dist = *Url::parse("https://front.test/");

  GrantTables tables;
  const CommandGrant any_window{grant_context::Local{}, {*Wildcard::compile("*")}, {}, std::nullopt};
  std::vector<std::string> keys = {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                   "plugin:event|emit_to", "plugin:resources|close"};
  keys.insert(keys.end(), extra_keys.begin(), extra_keys.end());
  for (const auto& key : keys) tables.allowed_grants[key] = {any_window};
  context.authority = CommandAuthority({}, std::move(tables), LocalOrigins(context.config.frontend_url()));
  return context;
}

struct IpcHarness : InprocApp {
  // `service`, when given, is registered after the shell's own; `keys` are its commands.
  explicit IpcHarness(std::unique_ptr<Service> service = {}, const std::vector<std::string>& keys = {})
      : InprocApp(two_local_windows(keys), [&service](Builder& builder) {
          builder.enable_default_menu(false);
          if (service) builder.plugin(std::move(service));
        }) {}

  // The page of `label` listens; answers the event id (0 when refused).
  std::uint64_t listen(std::string label, std::string event, Json target, std::uint32_t handler) {
    const auto answer =
        call(std::move(label), "plugin:event|listen",
             {{"event", std::move(event)}, {"target", std::move(target)}, {"handler", handler}});
    const auto* id = std::get_if<Json>(&answer.value);
    return id != nullptr && id->is_number_unsigned() ? id->get<std::uint64_t>() : 0;
  }

  // The callbacks that native code has run in the page of `label`, once the work queued so far is done.
  std::vector<InprocBackend::PageCallback> callbacks(std::string_view label) {
    backend->call_on_main([] {});
    return backend->window(label)->callbacks;
  }

  // Runs the loop here while `scenario` drives it, then ends it.
  int run(const std::function<void()>& scenario) { return run_then_exit(scenario); }
};

inline Json target(std::string_view kind, std::string_view label = {}) {
  Json value{{"kind", kind}};
  if (!label.empty()) value["label"] = label;
  return value;
}

}  // namespace veyra::testing
