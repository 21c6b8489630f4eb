// SPDX-License-Identifier: MIT
// NK's time grows with the reduced k, one multiply and divide a step, and
// not with the size of the count.
#include "binomial.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// k steps along the square 2k by k: the count grows from 2 to about 2^62.
void NK_over_k(benchmark::State &state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  for ([[maybe_unused]] auto _ : state) {
    std::int32_t n = 2 * k;
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(NK(n, k));
  }
}
BENCHMARK(NK_over_k)->DenseRange(1, 33, 4);

// k = 3 throughout, while n and so the count grow from 20 to about 2^63.
void NK_over_n(benchmark::State &state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  for ([[maybe_unused]] auto _ : state) {
    std::int32_t k = 3;
    benchmark::DoNotOptimize(k);
    benchmark::DoNotOptimize(NK(n, k));
  }
}
BENCHMARK(NK_over_n)->Arg(6)->Arg(1000)->Arg(100000)->Arg(3810779);

// A count far beyond 64 bits is refused within a few dozen steps.
void NK_refused(benchmark::State &state) {
  for ([[maybe_unused]] auto _ : state) {
    std::int32_t n = 2000000000;
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(NK(n, n / 2));
  }
}
BENCHMARK(NK_refused);

} // namespace
