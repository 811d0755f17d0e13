// A page's call from the bridge to its handler and back, on the in-process backend: the authority's
// check, the lookup of the command, the decoding of its arguments and the answer. The loop runs on the
// application's main thread, where calls arrive.
#include <benchmark/benchmark.h>

#include "context/app_context.hpp"
#include "src/lib/commands.hpp"
#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/services/plugins.hpp"
#include "veyra/shell/app.hpp"

namespace {

void dispatch(benchmark::State& state, const std::string& command, const veyra::Json& body) {
  auto owned = std::make_unique<veyra::InprocBackend>();
  veyra::InprocBackend* backend = owned.get();
  veyra::Builder builder(std::move(owned));
  builder.worker_threads(1).plugin(veyra::services::deep_link()).invoke_handler(kestrova::client_commands());
  builder.setup([&](veyra::AppHandle& app) -> veyra::Result<void> {
    const auto first = backend->call_now("main", command, body);
    if (!first || !first->ok()) {
      state.SkipWithError("the call was not answered at once");
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(backend->call_now("main", command, body));
    }
    app.exit(0);
    return {};
  });
  auto app = builder.build(kestrova::build_app_context());
  if (!app) {
    state.SkipWithError(app.error().message.c_str());
    return;
  }
  app->run_return();
}

void BM_ClientCommand(benchmark::State& state) {
  dispatch(state, "greet", {{"name", "Ada"}});
}
void BM_ServiceCommandWithArguments(benchmark::State& state) {
  dispatch(state, "plugin:event|emit", {{"event", "bench"}, {"payload", {{"n", 1}}}});
}
void BM_ServiceCommandWithoutArguments(benchmark::State& state) {
  dispatch(state, "plugin:deep-link|get_current", veyra::Json::object());
}

BENCHMARK(BM_ClientCommand);
BENCHMARK(BM_ServiceCommandWithArguments);
BENCHMARK(BM_ServiceCommandWithoutArguments);

}  // namespace

BENCHMARK_MAIN();
