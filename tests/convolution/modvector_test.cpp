// The AVX2 lane arithmetic against the portable primitives, word for word.
#include "convolution/avx2.h"
#include "convolution/modvector.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

// The checks are compiled for AVX2 and called only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

template <int K> void crosscheck() {
  using V = vectorform<K>;
  using P = primeform<K>;
  const uint64_t m = P::m, top = ~uint64_t{0};
  std::mt19937_64 random(testseed());
  // Words near 0, near m and near 2^64, and arbitrary words; add and sub get residues only.
  auto pick = [&](int kind) -> uint64_t {
    const uint64_t r = random();
    switch (kind % 4) {
    case 0:
      return r % 4096;
    case 1:
      return m - 2048 + r % 4096;
    case 2:
      return top - r % 4096;
    default:
      return r;
    }
  };
  for (int i = 0; i < 50000; ++i) {
    alignas(32) uint64_t a[4], b[4], product[4], sum[4], difference[4];
    for (int lane = 0; lane < 4; ++lane) {
      a[lane] = pick(i + lane);
      b[lane] = pick(i / 4 + 3 * lane);
    }
    V::store(product, V::mul(V::load(a), V::load(b)));
    for (int lane = 0; lane < 4; ++lane)
      ASSERT_EQ(product[lane], P::mul(a[lane], b[lane]))
          << "m = " << m << ", a = " << a[lane] << ", b = " << b[lane];
    for (int lane = 0; lane < 4; ++lane) {
      a[lane] %= m;
      b[lane] %= m;
    }
    V::store(sum, V::add(V::load(a), V::load(b)));
    V::store(difference, V::sub(V::load(a), V::load(b)));
    for (int lane = 0; lane < 4; ++lane) {
      ASSERT_EQ(sum[lane], P::add(a[lane], b[lane])) << "a = " << a[lane] << ", b = " << b[lane];
      ASSERT_EQ(difference[lane], P::sub(a[lane], b[lane]))
          << "a = " << a[lane] << ", b = " << b[lane];
    }
  }
}

} // namespace

#pragma GCC pop_options

TEST(Modvector, MatchesPortableArithmetic) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  crosscheck<32>();
  crosscheck<34>();
  crosscheck<40>();
}
