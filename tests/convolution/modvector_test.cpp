// The AVX2 lane arithmetic against 128-bit division and the portable primitives, word for word.
#include "convolution/avx2.h"
#include "convolution/modvector.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vastreal_internal;

// The checks are compiled for AVX2 and called only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

using u128 = unsigned __int128;

// Runs every operation on the four lanes a, b (as hi, lo for reduce) and compares each lane.
template <int K> void checklanes(const uint64_t (&a)[4], const uint64_t (&b)[4]) {
  using V = vectorform<K>;
  using P = primeform<K>;
  const uint64_t m = P::m;
  alignas(32) uint64_t product[4], scaled[4], byscaled[4], reduced[4];
  const __m256i va = V::load(a), vb = V::load(b);
  V::store(product, V::mul(va, vb));
  V::store(scaled, V::scaled(vb));
  // The second factor goes in as w 2^64 mod m, and mulscaled takes that power of two out again, so
  // the result must equal the plain product a w mod m.
  V::store(byscaled, V::mulscaled(va, V::scaled(vb)));
  V::store(reduced, V::reduce(va, vb));
  for (int lane = 0; lane < 4; ++lane) {
    const uint64_t x = a[lane], y = b[lane];
    // Widening x before multiplying keeps all 128 bits of the product; a 64-bit product would lose
    // its high word before the remainder is taken.
    const uint64_t expected = static_cast<uint64_t>(static_cast<u128>(x) * y % m);
    ASSERT_EQ(product[lane], expected) << "mul, m = " << m << ", a = " << x << ", b = " << y;
    ASSERT_EQ(product[lane], P::mul(x, y)) << "mul against primeform, a = " << x << ", b = " << y;
    ASSERT_EQ(scaled[lane], static_cast<uint64_t>((static_cast<u128>(y) << 64) % m))
        << "scaled, m = " << m << ", w = " << y;
    ASSERT_EQ(byscaled[lane], expected) << "mulscaled, m = " << m << ", a = " << x << ", w = " << y;
    ASSERT_EQ(scaled[lane], P::scaled(y)) << "scaled against primeform, w = " << y;
    ASSERT_EQ(byscaled[lane], P::mulscaled(x, P::scaled(y)))
        << "mulscaled against primeform, a = " << x << ", w = " << y;
    // The lanes of a become the high words and those of b the low words, so reduce is also tried
    // on values at or above m 2^64, which a product of two residues never reaches.
    const u128 v = static_cast<u128>(x) << 64 | y;
    ASSERT_EQ(reduced[lane], static_cast<uint64_t>(v % m))
        << "reduce, m = " << m << ", hi = " << x << ", lo = " << y;
    ASSERT_EQ(reduced[lane], P::reduce(v)) << "reduce against primeform, hi = " << x;
  }
  // add and sub take residues only.
  alignas(32) uint64_t ra[4], rb[4], sum[4], difference[4], sum2[4], difference2[4];
  // Unreduced edge words are brought into range here: m becomes 0 and m + 1 becomes 1.
  for (int lane = 0; lane < 4; ++lane) {
    ra[lane] = a[lane] % m;
    rb[lane] = b[lane] % m;
  }
  __m256i s, d;
  V::addsub(V::load(ra), V::load(rb), s, d);
  V::store(sum, s);
  V::store(difference, d);
  V::store(sum2, V::add(V::load(ra), V::load(rb)));
  V::store(difference2, V::sub(V::load(ra), V::load(rb)));
  // The combined addsub and the separate add and sub must agree with the same portable results; no
  // division is used for these.
  for (int lane = 0; lane < 4; ++lane) {
    const uint64_t x = ra[lane], y = rb[lane];
    ASSERT_EQ(sum[lane], P::add(x, y)) << "addsub, m = " << m << ", a = " << x << ", b = " << y;
    ASSERT_EQ(difference[lane], P::sub(x, y))
        << "addsub, m = " << m << ", a = " << x << ", b = " << y;
    ASSERT_EQ(sum2[lane], P::add(x, y)) << "add, m = " << m << ", a = " << x << ", b = " << y;
    ASSERT_EQ(difference2[lane], P::sub(x, y))
        << "sub, m = " << m << ", a = " << x << ", b = " << y;
  }
}

// Words where the folds, the carries of the flipped sums and the final corrections turn.
template <int K> std::vector<uint64_t> edgewords() {
  const uint64_t m = primeform<K>::m, eps = primeform<K>::eps, top = ~uint64_t{0};
  // For K = 32 this is 2^32, already in the list; the repeated word only repeats some pairs.
  const uint64_t low = uint64_t{1} << (64 - K);
  return {0,
          1,
          2,
          eps,
          eps + 1,
          uint64_t{1} << 32,
          low - 1,
          low,
          m - eps - 1,
          m - 2,
          m - 1,
          m,
          m + 1,
          top / 2,
          top / 2 + 1,
          top - 1,
          top,
          (m - 1) / 2,
          eps << 32,
          m - (uint64_t{1} << 32),
          uint64_t{0xFFFFFFFF} << 32};
}

// Pairs each edge word with every other and itself, in both orders: 21 words give 441 pairs,
// padded to 444, or 111 calls of checklanes.
template <int K> void edgecheck() {
  const std::vector<uint64_t> words = edgewords<K>();
  std::vector<uint64_t> as, bs;
  for (uint64_t x : words)
    for (uint64_t y : words) {
      as.push_back(x);
      bs.push_back(y);
    }
  // Zero pairs fill the last group, since the loop below reads four entries at a time.
  while (as.size() % 4 != 0) {
    as.push_back(0);
    bs.push_back(0);
  }
  for (size_t i = 0; i < as.size(); i += 4) {
    const uint64_t a[4] = {as[i], as[i + 1], as[i + 2], as[i + 3]};
    const uint64_t b[4] = {bs[i], bs[i + 1], bs[i + 2], bs[i + 3]};
    checklanes<K>(a, b);
    // A failed ASSERT leaves only checklanes, so the loop has to stop itself.
    if (testing::Test::HasFatalFailure()) return;
  }
}

template <int K> void randomcheck() {
  const uint64_t m = primeform<K>::m, top = ~uint64_t{0};
  std::mt19937_64 random(testseed());
  // Words near 0, near m and near 2^64, and arbitrary words.
  auto pick = [&](int kind) -> uint64_t {
    const uint64_t r = random();
    switch (kind % 4) {
    case 0:
      return r % 4096;
    case 1:
      // Spans m - 2048 to m + 2047, so both reduced and unreduced words occur.
      return m - 2048 + r % 4096;
    case 2:
      return top - r % 4096;
    default:
      return r;
    }
  };
  for (int i = 0; i < 50000; ++i) {
    uint64_t a[4], b[4];
    for (int lane = 0; lane < 4; ++lane) {
      // Each call has all four kinds in a and in b, and 16 successive i give every lane all 16
      // pairings. For i = 5 the kinds are 1, 2, 3, 0 in a and 1, 0, 3, 2 in b.
      a[lane] = pick(i + lane);
      b[lane] = pick(i / 4 + 3 * lane);
    }
    checklanes<K>(a, b);
    if (testing::Test::HasFatalFailure()) return;
  }
}

} // namespace

#pragma GCC pop_options

TEST(Modvector, MatchesDivisionAtTheEdges) {
  // The skip returns from the test before any function compiled for AVX2 is entered.
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  edgecheck<32>();
  edgecheck<34>();
  edgecheck<40>();
}

TEST(Modvector, MatchesPortableArithmetic) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  // Each call tries 50000 groups of four pairs; a failure for one K ends that call only, and the
  // next K still runs.
  randomcheck<32>();
  randomcheck<34>();
  randomcheck<40>();
}
