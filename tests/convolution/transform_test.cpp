// In-memory transforms: output orders against a direct transform, inverse(forward(x)) == x for
// every length and prime, and the bit-reversal helpers.
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "convolution/transform.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

std::vector<modint> randomvector(uint64_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<modint> v(n);
  for (modint& x : v) x = random() % modulus;
  return v;
}

// X[k] = sum_j x[j] w^(jk), w the forward root of order n, by O(n^2) arithmetic.
std::vector<modint> directtransform(const std::vector<modint>& x, modint g) {
  const uint64_t n = x.size();
  const modint w = rootofunity(modulus, g, n, 1);
  std::vector<modint> result(n);
  for (uint64_t k = 0; k < n; ++k) {
    const modint step = modpow(w, k);
    modint sum = 0, power = 1;
    for (uint64_t j = 0; j < n; ++j) {
      sum = modadd(sum, modmul(x[j], power, modulus), modulus);
      power = modmul(power, step, modulus);
    }
    result[k] = sum;
  }
  return result;
}

// The index k of X[k] that position i of the forward output holds.
uint64_t forwardindex(uint64_t i, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n != p) return 3 * forwardindex(i % p, p) + i / p;
  uint64_t rows = 1;
  while (rows * rows * 4 <= n) rows *= 2;
  const uint64_t cols = n / rows;
  return bitreverse(i % cols, cols) * rows + i / cols;
}

std::vector<uint64_t> alllengths(uint64_t limit) {
  std::vector<uint64_t> lengths;
  for (uint64_t n = 1; n <= limit; n *= 2) {
    lengths.push_back(n);
    if (3 * n <= limit) lengths.push_back(3 * n);
  }
  return lengths;
}

// Each prime, with the AVX2 kernels (where the processor has them) and with the portable code.
class TransformTest : public testing::TestWithParam<std::tuple<int, bool>> {
protected:
  void SetUp() override {
    const auto [prime, vector] = GetParam();
    if (vector && !hasavx2) GTEST_SKIP() << "no AVX2";
    useavx2 = vector;
    usemodulus(moduli[prime]);
    g = primitiveroots[prime];
  }
  void TearDown() override { useavx2 = hasavx2; }
  modint g = 0;
  const bool hasavx2 = processorhasavx2();
};

std::string kernelname(const testing::TestParamInfo<std::tuple<int, bool>>& info) {
  return "Prime" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) ? "Avx2" : "Portable");
}

} // namespace

// The orders listed for N = 8, 12 and 16 agree with the index formula used below.
TEST(TransformOrder, ListedOrders) {
  const std::vector<std::vector<uint64_t>> orders = {
      {0, 4, 2, 6, 1, 5, 3, 7},
      {0, 6, 3, 9, 1, 7, 4, 10, 2, 8, 5, 11},
      {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15}};
  for (const auto& order : orders)
    for (uint64_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(forwardindex(i, order.size()), order[i]) << "N = " << order.size() << ", i = " << i;
}

// transform puts X[forwardindex(i)] at position i.
TEST_P(TransformTest, ForwardOrderMatchesDirectTransform) {
  for (uint64_t n : {2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u, 64u, 96u, 128u}) {
    const std::vector<modint> x = randomvector(n, testseed() + n);
    const std::vector<modint> expected = directtransform(x, g);
    std::vector<modint> y = x;
    transform(modulus, g, y.data(), 1, n);
    for (uint64_t i = 0; i < n; ++i)
      ASSERT_EQ(y[i], expected[forwardindex(i, n)])
          << "modulus " << modulus << ", N = " << n << ", position " << i;
  }
}

TEST_P(TransformTest, LengthTwoAndShorter) {
  std::vector<modint> x = {5, 7};
  transform(modulus, g, x.data(), 1, 2);
  EXPECT_EQ(x, (std::vector<modint>{12, modulus - 2}));
  modint one = 42;
  transform(modulus, g, &one, 1, 1);
  inversetransform(modulus, g, &one, -1, 1);
  sixstep(modulus, g, &one, 1, 1);
  EXPECT_EQ(one, 42u);
  inversesixstep(modulus, g, &one, -1, 1, 3);
  EXPECT_EQ(modmul(one, 3, modulus), 42u);
  transform(modulus, g, &one, 1, 0);
}

// The first third of a length-3p transform is the transform of x[j] + x[j + p] + x[j + 2p].
TEST_P(TransformTest, FirstThirdTransformsTheSums) {
  const uint64_t p = 32;
  std::vector<modint> x = randomvector(3 * p, testseed());
  std::vector<modint> sums(p);
  for (uint64_t j = 0; j < p; ++j)
    sums[j] = modadd(modadd(x[j], x[j + p], modulus), x[j + 2 * p], modulus);
  transform(modulus, g, x.data(), 1, 3 * p);
  transform(modulus, g, sums.data(), 1, p);
  for (uint64_t j = 0; j < p; ++j) ASSERT_EQ(x[j], sums[j]) << "position " << j;
}

// inversetransform(transform(x)) == x for every allowed length up to 2^16 and 3 * 2^15.
TEST_P(TransformTest, InverseUndoesForward) {
  for (uint64_t n : alllengths(uint64_t{1} << 16)) {
    const std::vector<modint> x = randomvector(n, testseed() + n);
    std::vector<modint> y = x;
    transform(modulus, g, y.data(), 1, n);
    inversetransform(modulus, g, y.data(), -1, n);
    for (uint64_t i = 0; i < n; ++i)
      ASSERT_EQ(y[i], x[i]) << "modulus " << modulus << ", N = " << n << ", index " << i;
  }
}

// inversesixstep with f = 3 leaves x / 3.
TEST_P(TransformTest, InverseSixstepScales) {
  const uint64_t n = 256;
  const std::vector<modint> x = randomvector(n, testseed());
  std::vector<modint> y = x;
  sixstep(modulus, g, y.data(), 1, n);
  inversesixstep(modulus, g, y.data(), -1, n, 3);
  for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(modmul(y[i], 3, modulus), x[i]) << "index " << i;
}

// Pointwise products of transforms give the cyclic convolution.
TEST_P(TransformTest, ProductOfTransformsIsCyclicConvolution) {
  for (uint64_t n : {16u, 48u, 1024u, 1536u}) {
    const std::vector<modint> a = randomvector(n, testseed() + 1),
                              b = randomvector(n, testseed() + 2);
    std::vector<modint> expected(n, 0);
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = 0; j < n; ++j)
        expected[(i + j) % n] = modadd(expected[(i + j) % n], modmul(a[i], b[j], modulus), modulus);
    std::vector<modint> ta = a, tb = b;
    transform(modulus, g, ta.data(), 1, n);
    transform(modulus, g, tb.data(), 1, n);
    for (uint64_t i = 0; i < n; ++i) ta[i] = modmul(ta[i], tb[i], modulus);
    inversetransform(modulus, g, ta.data(), -1, n);
    for (uint64_t i = 0; i < n; ++i)
      ASSERT_EQ(ta[i], expected[i]) << "N = " << n << ", index " << i;
  }
}

// One radix-2 transform of the whole length (a second-level cache of 1 MiB takes lengths up to
// 2^18 that way) and the matrix method with its column strips (a 64-byte cache: lengths from
// 128 on, rows of 16 words at 128) give the same words, and each inverse takes them back.
TEST_P(TransformTest, SameResultOnEveryPath) {
  for (uint64_t n : {uint64_t{128}, uint64_t{3} << 8, uint64_t{3} << 14, uint64_t{1} << 17}) {
    const std::vector<modint> x = randomvector(n, testseed() + n);
    restartsettings({{"CACHEL2SIZE", "1048576"}});
    std::vector<modint> direct = x;
    transform(modulus, g, direct.data(), 1, n);
    for (const char* l2 : {"1048576", "64"}) {
      restartsettings({{"CACHEL2SIZE", l2}});
      std::vector<modint> y = x;
      transform(modulus, g, y.data(), 1, n);
      EXPECT_EQ(y, direct) << "N = " << n << ", CACHEL2SIZE " << l2;
      inversetransform(modulus, g, y.data(), -1, n);
      EXPECT_EQ(y, x) << "N = " << n << ", CACHEL2SIZE " << l2;
    }
  }
  restartsettings();
}

// producttransform of an operand placed at an offset in zeros, the element-wise product and
// inverseproducttransform give the words transform, the product and inversetransform give:
// on one-pass lengths (an operand within the lower half read by the first stage, or not) and
// on the matrix method's (a 64-byte cache), whose forward words equal transform's.
TEST_P(TransformTest, ProductTransformsGiveTheSameProducts) {
  struct placement {
    uint64_t offset, count;
  };
  for (const char* l2 : {"262144", "64"}) {
    restartsettings({{"CACHEL2SIZE", l2}});
    for (uint64_t n : {1u, 2u, 3u, 8u, 12u, 16u, 48u, 128u, 384u, 1024u, 1536u, 6144u, 49152u}) {
      const std::vector<modint> b = randomvector(n, testseed() + 2);
      // The lower half, less words at either end off the groups of four, one word, up to two
      // thirds, all but the first third.
      std::vector<placement> places = {{0, (n + 1) / 2}, {n / 4, 1}, {n / 3, n - n / 3}};
      if (n >= 16)
        places.insert(places.end(), {{3, n / 2 - 3}, {5, n / 2 - 5 - n / 8}, {1, 2 * n / 3 - 1}});
      for (const placement& place : places) {
        const std::vector<modint> a = randomvector(place.count, testseed() + place.offset);
        std::vector<modint> expected(n, 0), ta(n), tb(n);
        std::copy(a.begin(), a.end(), expected.begin() + place.offset);
        std::vector<modint> tx = b;
        transform(modulus, g, expected.data(), 1, n);
        transform(modulus, g, tx.data(), 1, n);
        for (uint64_t i = 0; i < n; ++i) expected[i] = modmul(expected[i], tx[i], modulus);
        inversetransform(modulus, g, expected.data(), -1, n);
        producttransform(modulus, g, ta.data(), a.data(), place.offset, place.count, n);
        producttransform(modulus, g, tb.data(), b.data(), 0, n, n);
        if (l2[0] == '6' && n >= 128) {
          EXPECT_EQ(tb, tx) << "N = " << n;
        }
        for (uint64_t i = 0; i < n; ++i) ta[i] = modmul(ta[i], tb[i], modulus);
        inverseproducttransform(modulus, g, ta.data(), n);
        for (uint64_t i = 0; i < n; ++i)
          ASSERT_EQ(ta[i], expected[i])
              << "CACHEL2SIZE " << l2 << ", N = " << n << ", offset " << place.offset << ", count "
              << place.count << ", index " << i;
      }
    }
  }
  restartsettings();
}

// A vector held in the workspace (an in-memory store longer than Memorytreshold) is
// transformed although its column strips are longer than Memorytreshold too (the 1024-byte
// cache sends both lengths to the matrix method): they must not ask for the workspace again.
TEST_P(TransformTest, VectorInTheWorkspaceWithSmallMemorytreshold) {
  for (const char* burst : {"32", "64"}) {
    restartsettings({{"MEMORYTRESHOLD", "8"},
                     {"BLOCKSIZE", "4"},
                     {"MAXBLOCKSIZE", "12288"},
                     {"CACHEBURST", burst},
                     {"CACHEL1SIZE", "2048"},
                     {"CACHEL2SIZE", "1024"}});
    for (uint64_t n : {uint64_t{1024}, uint64_t{1536}}) {
      const std::vector<modint> x = randomvector(n, testseed() + n);
      modint* data = wordalloc(static_cast<uint32_t>(n));
      ASSERT_EQ(data, workspace);
      std::copy(x.begin(), x.end(), data);
      transform(modulus, g, data, 1, n);
      inversetransform(modulus, g, data, -1, n);
      for (uint64_t i = 0; i < n; ++i)
        ASSERT_EQ(data[i], x[i]) << "CACHEBURST " << burst << ", N = " << n << ", index " << i;
      wordfree(data);
      EXPECT_FALSE(workspaceused);
    }
  }
  restartsettings();
}

// avx2scalepowers: row[i] * v * s^i, also for the words past the last sixteen.
TEST(TwiddleAvx2, ScalePowersMatchesPowers) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  for (int prime = 0; prime < 3; ++prime) {
    usemodulus(moduli[prime]);
    const modint v = 12345, s = rootofunity(modulus, primitiveroots[prime], 64, 1);
    for (uint64_t count : {8u, 16u, 24u, 37u}) {
      const std::vector<modint> x = randomvector(count, testseed() + count);
      std::vector<modint> y = x;
      avx2scalepowers(modulus, y.data(), count, v, s);
      for (uint64_t i = 0; i < count; ++i)
        ASSERT_EQ(y[i], modmul(x[i], modmul(v, modpow(s, i), modulus), modulus))
            << "modulus " << modulus << ", count " << count << ", index " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, TransformTest,
                         testing::Combine(testing::Values(0, 1, 2), testing::Bool()), kernelname);

// radix2transform: bit-reversed output, or natural with the pair list; the inverse takes
// either back.
TEST(Radix2, OrdersAndInverse) {
  usemodulus(moduli[0]);
  const uint64_t n = 16;
  const modint g = primitiveroots[0];
  const std::vector<modint> x = randomvector(n, testseed());
  const std::vector<modint> expected = directtransform(x, g);
  std::vector<modint> table(n), inverse(n);
  const modint u = rootofunity(modulus, g, n, 1), v = rootofunity(modulus, g, n, -1);
  for (uint64_t i = 0; i < n; ++i) {
    table[i] = modpow(u, i);
    inverse[i] = modpow(v, i);
  }
  std::vector<uint32_t> pairs(n + 2);
  scrambletable(pairs.data(), n);
  for (bool unscramble : {false, true}) {
    std::vector<modint> y = x;
    radix2transform(modulus, y.data(), table.data(), pairs.data(), n, unscramble);
    for (uint64_t k = 0; k < n; ++k)
      ASSERT_EQ(y[unscramble ? k : bitreverse(k, n)], expected[k]) << unscramble << " k = " << k;
    inverseradix2transform(modulus, y.data(), inverse.data(), pairs.data(), n, unscramble);
    for (uint64_t k = 0; k < n; ++k) ASSERT_EQ(y[k], modmul(x[k], n, modulus)) << "k = " << k;
  }
}

TEST(Scramble, BitreverseAndPairs) {
  EXPECT_EQ(bitreverse(1, 8), 4u);
  EXPECT_EQ(bitreverse(3, 8), 6u);
  EXPECT_EQ(bitreverse(0, 1), 0u);
  EXPECT_EQ(bitreverse(1, 2), 1u);
  EXPECT_EQ(bitreverse(5, 1024), 640u);

  std::vector<uint32_t> pairs(10, 7);
  scrambletable(pairs.data(), 2);
  EXPECT_EQ(pairs[0], 0u);
  EXPECT_EQ(pairs[1], 0u);
  scrambletable(pairs.data(), 8);
  EXPECT_EQ(pairs, (std::vector<uint32_t>{4, 1, 6, 3, 0, 0, 7, 7, 7, 7}));

  std::vector<modint> data = {0, 1, 2, 3, 4, 5, 6, 7};
  scramble(data.data(), pairs.data());
  EXPECT_EQ(data, (std::vector<modint>{0, 4, 2, 6, 1, 5, 3, 7}));
}
