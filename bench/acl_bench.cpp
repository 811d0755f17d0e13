// One check of the command authority over the client's own tables, from a local page of "main".
// The "allocs" counter is the number of heap allocations per check.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "context/app_context.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

const veyra::AppContext& client() {
  static const veyra::AppContext context = kestrova::build_app_context();
  return context;
}

void check(benchmark::State& state, std::string_view key, bool admitted) {
  const veyra::CommandAuthority& authority = client().authority;
  const veyra::Url page = *veyra::Url::parse(kestrova::frontend_address_text());
  const veyra::CallOrigin origin{"main", "main", page};
  if (authority.resolve(key, origin).has_value() != admitted) {
    state.SkipWithError("unexpected outcome");
    return;
  }
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    auto result = authority.resolve(key, origin);
    benchmark::DoNotOptimize(result);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_GrantedKey(benchmark::State& state) {
  check(state, "plugin:window|set_title", true);
}
void BM_RefusedKey(benchmark::State& state) {
  check(state, "plugin:process|exit", false);
}
// Three admitting entries, scope ids 1 and 2 among them, and the opener's global scope.
void BM_OpenUrlWithScopes(benchmark::State& state) {
  check(state, "plugin:opener|open_url", true);
}

BENCHMARK(BM_GrantedKey);
BENCHMARK(BM_RefusedKey);
BENCHMARK(BM_OpenUrlWithScopes);

}  // namespace

BENCHMARK_MAIN();
