// Word-vector loops at 1000 limbs next to their GMP peers at the same number of words:
// radixmuladd / mpn_mul_1 (and with an addend / mpn_addmul_1), radixdiv / mpn_divrem_1,
// radixadd / mpn_add_n. The counter "ns/limb" is the time per limb. The radix is 10 unless
// VASTREAL_BENCH_RADIX names another.
#include "config/radix.h"
#include "limbs/wordvector.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint32_t LIMBS = 1000;

// One set serves all the benchmarks, and the fixed seed gives the same operands in every run under
// a given radix.
struct operands {
  std::vector<uint64_t> a, b, dst;
  uint64_t m, d;
  operands() : a(LIMBS), b(LIMBS), dst(LIMBS) {
    std::mt19937_64 rng(12345);
    for (uint32_t i = 0; i < LIMBS; ++i) {
      // Limbs are drawn below Base for the radix loops; the GMP calls read the same words as plain
      // binary limbs.
      a[i] = rng() % Base;
      b[i] = rng() % Base;
    }
    m = rng() % Base;
    // Setting the low bit keeps the divisor from being zero. Unlike m, it is not reduced below
    // Base.
    d = rng() | 1;
  }
};

// The operands are built on the first call, from inside a running benchmark. By then main has
// selected the radix; a namespace-scope object would be filled using the default Base.
operands& data() {
  static operands o;
  return o;
}

void perlimb(benchmark::State& state) {
  // Call this after the timing loop, when the iteration count is complete. The rate is limbs per
  // second, and the inversion turns it into time per limb: 1,000,000 iterations in 0.5 s handle
  // 1e9 limbs, so 0.5 ns each.
  state.counters["ns/limb"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * LIMBS,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void radixmuladdbench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    // DoNotOptimize keeps the returned word alive, and ClobberMemory makes the stores to dst count
    // as observed, so the compiler cannot drop the work.
    benchmark::DoNotOptimize(radixmuladd(o.dst.data(), o.a.data(), nullptr, o.m, LIMBS, 0));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void gmpmul1bench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpn_mul_1(o.dst.data(), o.a.data(), LIMBS, o.m));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void radixmuladdaddendbench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(radixmuladd(o.dst.data(), o.a.data(), o.b.data(), o.m, LIMBS, 0));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void gmpaddmul1bench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    // Here dst is both addend and result, so its contents change with each iteration, whereas the
    // radix loop reads its addend from b.
    benchmark::DoNotOptimize(mpn_addmul_1(o.dst.data(), o.a.data(), LIMBS, o.m));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void radixdivbench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(radixdiv(o.dst.data(), o.a.data(), o.d, LIMBS, 0));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void gmpdivrem1bench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    // The 0 asks for no fraction limbs, so the quotient fills exactly LIMBS words of dst and the
    // remainder is returned.
    benchmark::DoNotOptimize(mpn_divrem_1(o.dst.data(), 0, o.a.data(), LIMBS, o.d));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void radixaddbench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(radixadd(o.dst.data(), o.a.data(), o.b.data(), LIMBS, 0));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

void gmpaddnbench(benchmark::State& state) {
  operands& o = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpn_add_n(o.dst.data(), o.a.data(), o.b.data(), LIMBS));
    benchmark::ClobberMemory();
  }
  perlimb(state);
}

} // namespace

// The "/1000" in these names is plain text and has to be changed together with LIMBS.
BENCHMARK(radixmuladdbench)->Name("radixmuladd/1000");
BENCHMARK(gmpmul1bench)->Name("mpn_mul_1/1000");
BENCHMARK(radixmuladdaddendbench)->Name("radixmuladd+addend/1000");
BENCHMARK(gmpaddmul1bench)->Name("mpn_addmul_1/1000");
BENCHMARK(radixdivbench)->Name("radixdiv/1000");
BENCHMARK(gmpdivrem1bench)->Name("mpn_divrem_1/1000");
BENCHMARK(radixaddbench)->Name("radixadd/1000");
BENCHMARK(gmpaddnbench)->Name("mpn_add_n/1000");

int main(int argc, char** argv) {
  // This must come before the first use of data(). Text that is not a number becomes 0, which
  // selectbase refuses.
  if (const char* radix = std::getenv("VASTREAL_BENCH_RADIX")) selectbase(std::atoi(radix));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
