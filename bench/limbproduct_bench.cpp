// Exact limb products (limbproduct) next to GMP's mpn_mul_n at the same number of words, balanced
// from 1 to 600 limbs, and squares next to mpn_sqr; then the crossover with products by transforms:
// limbproduct and productsums (one product, the transform length from batchlength) of the same
// operands, balanced around BALANCEDLIMIT and with a short operand around SHORTERLIMIT against long
// ones. The counter "products" of each crossover pair says which limbproductpays picks (1:
// limbproduct).
//
//   build-bench/bench/limbproduct_bench [--benchmark_filter=...]
//
// Settings: RAMSIZE=1073741824 and MEMORYTRESHOLD=16777216, BLOCKSIZE and MAXBLOCKSIZE cleared,
// so that every vector stays in memory. Radix 10 unless VASTREAL_BENCH_RADIX names another.
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/productsum.h"
#include "core/columnproduct.h"
#include "core/limbproduct.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

std::vector<uint64_t> randomlimbs(uint32_t n, std::mt19937_64& random) {
  std::vector<uint64_t> v(n);
  for (auto& x : v) x = random() % Base;
  v[0] = std::max<uint64_t>(v[0], 1);
  return v;
}

void limbproductbench(benchmark::State& state) {
  const auto na = static_cast<uint32_t>(state.range(0));
  const auto nb = static_cast<uint32_t>(state.range(1));
  std::mt19937_64 random(na * 1000 + nb);
  const auto a = randomlimbs(na, random), b = randomlimbs(nb, random);
  std::vector<uint64_t> dst(na + nb), scratch(limbproductscratch(na, nb));
  for (auto _ : state) {
    limbproduct(dst.data(), a.data(), na, b.data(), nb, scratch.data());
    benchmark::ClobberMemory();
  }
  state.counters["products"] = limbproductpays(na, nb);
}

void limbsquarebench(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  std::mt19937_64 random(n);
  const auto a = randomlimbs(n, random);
  std::vector<uint64_t> dst(2 * n), scratch(limbproductscratch(n, n));
  for (auto _ : state) {
    limbproduct(dst.data(), a.data(), n, a.data(), n, scratch.data());
    benchmark::ClobberMemory();
  }
}

void gmpsquarebench(benchmark::State& state) {
  const auto n = static_cast<mp_size_t>(state.range(0));
  std::mt19937_64 random(static_cast<uint64_t>(n));
  std::vector<mp_limb_t> a(n), dst(2 * n);
  for (auto& x : a) x = random();
  for (auto _ : state) {
    mpn_sqr(dst.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
}

void gmpbench(benchmark::State& state) {
  const auto n = static_cast<mp_size_t>(state.range(0));
  std::mt19937_64 random(static_cast<uint64_t>(n));
  std::vector<mp_limb_t> a(n), b(n), dst(2 * n);
  for (auto& x : a) x = random();
  for (auto& x : b) x = random();
  for (auto _ : state) {
    mpn_mul_n(dst.data(), a.data(), b.data(), n);
    benchmark::ClobberMemory();
  }
}

// The product cut to the longer operand's length, as a multiplication at that precision forms
// it: the columns from n - 3 - max(na, nb) on (columnproducttop).
void topbench(benchmark::State& state) {
  const auto na = static_cast<uint32_t>(state.range(0));
  const auto nb = static_cast<uint32_t>(state.range(1));
  std::mt19937_64 random(na * 1000 + nb);
  const auto a = randomlimbs(na, random), b = randomlimbs(nb, random);
  const uint32_t from = na + nb - 3 - std::max(na, nb);
  std::vector<uint64_t> dst(na + nb - from);
  for (auto _ : state) {
    columnproducttop(dst.data(), a.data(), na, b.data(), nb, from);
    benchmark::ClobberMemory();
  }
}

std::unique_ptr<datastore> randomstore(uint32_t n, std::mt19937_64& random) {
  const auto v = randomlimbs(n, random);
  auto store = std::make_unique<datastore>(n, nullptr, MEMORY, false);
  std::copy(v.begin(), v.end(), store->data);
  return store;
}

void transformbench(benchmark::State& state) {
  const auto na = static_cast<uint32_t>(state.range(0));
  const auto nb = static_cast<uint32_t>(state.range(1));
  std::mt19937_64 random(na * 1000 + nb);
  auto a = randomstore(na, random), b = randomstore(nb, random);
  const productterm term = {a.get(), na, 0, b.get(), nb, 1};
  const uint64_t n = batchlength(&term, 1, 1);
  for (auto _ : state) {
    productsum sum = {0, 1, na + nb};
    productsums(&term, &sum, 1, n);
    delete sum.result;
  }
  state.counters["products"] = limbproductpays(na, nb);
}

// The balanced lengths: the short products of operations at 10^3 and 10^4 digits (53 and 527
// limbs in radix 10 and the Newton steps below them), then the range of the transforms.
constexpr int64_t SIZES[] = {1,  2,  3,  4,  6,   8,   12,  16,  24, 32,
                             40, 53, 64, 80, 100, 128, 160, 300, 600};

void balanced(benchmark::internal::Benchmark* b) {
  for (int64_t n : SIZES) b->Args({n, n});
}

void gmpsizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : SIZES) b->Arg(n);
}

void crossover(benchmark::internal::Benchmark* b) {
  for (int64_t n : {64, 80, 100, 128, 150, 200, 250, 300, 350, 400, 450}) b->Args({n, n});
  for (int64_t shorter : {16, 24, 32, 48, 64, 96, 128, 160}) {
    for (int64_t longer : {300, 1000, 4000}) b->Args({longer, shorter});
  }
}

} // namespace

BENCHMARK(limbproductbench)->Apply(balanced)->Unit(benchmark::kMicrosecond);
BENCHMARK(gmpbench)->Apply(gmpsizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(limbsquarebench)->Apply(gmpsizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(gmpsquarebench)->Apply(gmpsizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(limbproductbench)
    ->Name("crossover/limbproduct")
    ->Apply(crossover)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(topbench)->Name("crossover/top")->Apply(crossover)->Unit(benchmark::kMicrosecond);
BENCHMARK(transformbench)
    ->Name("crossover/transform")
    ->Apply(crossover)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!useinmemorysettings()) return 1;
  const char* radix = std::getenv("VASTREAL_BENCH_RADIX");
  selectbase(radix ? std::atoi(radix) : 10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
