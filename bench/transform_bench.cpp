// Forward plus inverse in-memory transform (transform, then inversetransform) at lengths 2^16
// ... 2^22 and 3 * 2^15 ... 3 * 2^20, for each of the three primes, with the AVX2 kernels
// (where the processor has them) and with the portable code; the counter ns/word is the time
// of the pair divided by the length N. The peer, measured in the same run, is GMP's mpn_mul_n
// of two N/2-limb numbers: the whole product whose convolution one such transform length
// serves (the convolution itself takes three primes, each with two forward transforms and one
// inverse). Each figure is the least of five repetitions (the least disturbed by other
// processes).
//
// doublepair: the same pair by the double-precision transforms (where the processor has AVX2
// and FMA), as a product takes it: the forward transform of an operand of N/2 words and the
// inverse, for each of their three primes in turn; ns/word is the time of the three pairs
// divided by N, lengths 2^10 ... 2^21 and 3 * 2^9 ... 3 * 2^20; with the eight-lane kernels
// (avx512, where the processor has AVX-512) and with the four-lane ones (avx2).
//
//   build-bench/bench/transform_bench [--benchmark_filter=REGEX]
#include "convolution/avx2.h"
#include "convolution/doubletransform.h"
#include "convolution/transform.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr int REPETITIONS = 5;

void perword(benchmark::State& state, uint64_t n) {
  state.counters["ns/word"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
    transform(modulus, g, data.data(), 1, n);
    inversetransform(modulus, g, data.data(), -1, n);
    benchmark::DoNotOptimize(data.data());
  }
  perword(state, n);
  useavx2 = processorhasavx2();
}

void doublepair(benchmark::State& state, bool wide) {
  if (!processorhasfma() || (wide && !processorhasavx512())) {
    state.SkipWithError(wide ? "no AVX-512" : "no AVX2 and FMA");
    return;
  }
  useavx512 = wide;
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  std::mt19937_64 random(1);
  std::vector<uint64_t> operand(n / 2), data(n);
  for (uint64_t& x : operand) x = random() % 10000000000000000000ull;
  for (auto _ : state) {
    for (int prime = 0; prime < NDOUBLEPRIMES; ++prime) {
      doubleproducttransform(data.data(), operand.data(), 0, n / 2, prime, n);
      doubleinverseproducttransform(data.data(), prime, n);
    }
    benchmark::DoNotOptimize(data.data());
  }
  perword(state, n);
  useavx512 = processorhasavx512();
}

void gmpproduct(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  const mp_size_t half = static_cast<mp_size_t>(n / 2);
  std::mt19937_64 random(1);
  std::vector<mp_limb_t> a(half), b(half), product(n);
  for (mp_limb_t& x : a) x = random();
  for (mp_limb_t& x : b) x = random();
  for (auto _ : state) {
    mpn_mul_n(product.data(), a.data(), b.data(), half);
    benchmark::DoNotOptimize(product.data());
  }
  perword(state, n);
}

std::vector<int64_t> lengths() {
  std::vector<int64_t> all;
  for (int64_t n = int64_t{1} << 16; n <= int64_t{1} << 22; n *= 2) {
    all.push_back(n);
    if (n <= int64_t{1} << 21) all.push_back(3 * n / 2);
  }
  std::sort(all.begin(), all.end());
  return all;
}

double least(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void pairs(benchmark::internal::Benchmark* b) {
  for (int prime = 0; prime < 3; ++prime)
    for (int64_t n : lengths()) b->Args({n, prime});
  b->Unit(benchmark::kMillisecond)->Repetitions(REPETITIONS)->ComputeStatistics("min", least);
  b->ReportAggregatesOnly(true);
}

void doublepairs(benchmark::internal::Benchmark* b) {
  for (int64_t n = int64_t{1} << 10; n <= int64_t{1} << 21; n *= 2) {
    b->Arg(n);
    if (n <= int64_t{1} << 20) b->Arg(3 * n / 2);
  }
  b->Unit(benchmark::kMicrosecond)->Repetitions(REPETITIONS)->ComputeStatistics("min", least);
  b->ReportAggregatesOnly(true);
}

void products(benchmark::internal::Benchmark* b) {
  for (int64_t n : lengths()) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Repetitions(REPETITIONS)->ComputeStatistics("min", least);
  b->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK_CAPTURE(transformpair, avx2, true)->Apply(pairs);
BENCHMARK_CAPTURE(transformpair, portable, false)->Apply(pairs);
BENCHMARK_CAPTURE(doublepair, avx512, true)->Apply(doublepairs);
BENCHMARK_CAPTURE(doublepair, avx2, false)->Apply(doublepairs);
BENCHMARK(gmpproduct)->Apply(products);

BENCHMARK_MAIN();
