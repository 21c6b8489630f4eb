// SPDX-License-Identifier: MIT
// paths makes 2 * C(i + j, i) - 1 calls; its cost is shown per call.
#include "paths.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void paths_per_call(benchmark::State &state) {
  const auto i = static_cast<std::int32_t>(state.range(0));
  const auto j = static_cast<std::int32_t>(state.range(1));
  std::int64_t count = 0;
  for ([[maybe_unused]] auto _ : state) {
    // Passing a through DoNotOptimize on each pass keeps the compiler from treating the argument
    // as known and moving the call out of the loop.
    std::int32_t a = i;
    benchmark::DoNotOptimize(a);
    count = paths(a, j);
    benchmark::DoNotOptimize(count);
  }
  // For the arguments 6 and 6, count is C(12, 6) = 924, which gives 1847 calls.
  const auto calls = double(2 * count - 1);
  state.counters["calls"] = calls;
  // The rate flag multiplies calls by the iterations and divides by the time; kInvert turns that
  // into seconds per call.
  state.counters["per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}
BENCHMARK(paths_per_call)
    ->Args({1, 1000})
    ->Args({1000, 1})
    ->Args({6, 6})
    ->Args({10, 10})
    ->Args({12, 13})
    ->Unit(benchmark::kMicrosecond);

} // namespace
