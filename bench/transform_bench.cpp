// Forward plus inverse in-memory transform at lengths 2^16 ... 2^22 and 3 * 2^k, per prime;
// the counter ns/word is the time of the pair divided by the length. The AVX2 kernels (where
// the processor has them) and the portable code are timed separately.
#include "convolution/avx2.h"
#include "convolution/transform.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void transformpair(benchmark::State& state, bool vector) {
  useavx2 = vector && processorhasavx2();
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  const int prime = static_cast<int>(state.range(1));
  usemodulus(moduli[prime]);
  const modint g = primitiveroots[prime];
  std::mt19937_64 random(1);
  std::vector<modint> data(n);
  for (modint& x : data) x = random() % modulus;
  for (auto _ : state) {
    transform(data.data(), g, 1, n);
    inversetransform(data.data(), g, -1, n);
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["ns/word"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lengths(benchmark::internal::Benchmark* b) {
  for (int prime = 0; prime < 3; ++prime)
    for (int64_t n = int64_t{1} << 16; n <= int64_t{1} << 22; n *= 2) {
      b->Args({n, prime});
      if (3 * n / 2 <= int64_t{3} << 20) b->Args({3 * n / 2, prime});
    }
}

} // namespace

BENCHMARK_CAPTURE(transformpair, avx2, true)->Apply(lengths)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transformpair, portable, false)->Apply(lengths)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
