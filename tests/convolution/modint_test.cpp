// Modular arithmetic modulo the three transform primes, checked against 128-bit division.
#include "convolution/modint.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

using u128 = unsigned __int128;

uint64_t reference(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<u128>(a) * b % m);
}

class ModintTest : public testing::TestWithParam<int> {
protected:
  void SetUp() override {
    m = moduli[GetParam()];
    g = primitiveroots[GetParam()];
    usemodulus(m);
  }
  uint64_t m = 0, g = 0;
};

} // namespace

TEST_P(ModintTest, MultiplyAtTheEdges) {
  EXPECT_EQ(modmul(m - 1, m - 1, m), 1u);
  const uint64_t top = ~uint64_t{0};
  EXPECT_EQ(modmul(top, top, m), reference(top, top, m));
  EXPECT_EQ(modmul(0, top, m), 0u);
  EXPECT_EQ(modmul(1, m, m), 0u);
  EXPECT_EQ(modmul(m, m, m), 0u);
  EXPECT_EQ(modmul(top, 1, m), top - m);
}

// modmul(a, b, m) == a * b mod m for reduced and unreduced words.
TEST_P(ModintTest, MultiplyMatchesDivision) {
  std::mt19937_64 random(testseed());
  const uint64_t top = ~uint64_t{0};
  // Words near 0, near m and near 2^64, where the folds carry, and arbitrary words.
  auto pick = [&](int kind) -> uint64_t {
    const uint64_t r = random();
    switch (kind) {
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
  for (int i = 0; i < 200000; ++i) {
    const uint64_t a = pick(i % 4), b = pick(i / 4 % 4);
    ASSERT_EQ(modmul(a, b, m), reference(a, b, m)) << "m = " << m << ", a = " << a << ", b = " << b;
  }
}

// mulscaled(a, scaled(w)) == a * w mod m, and scaled(w) == w 2^64 mod m, for any words.
TEST_P(ModintTest, MultiplyByScaledFactor) {
  const uint64_t top = ~uint64_t{0}, eps = 0 - m;
  std::vector<uint64_t> words = {0, 1, 2, eps, eps + 1, m - 2, m - 1, m, m + 1, top - 1, top};
  std::mt19937_64 random(testseed() + 3);
  for (int i = 0; i < 200; ++i) words.push_back(i % 2 ? random() : m - 1 - random() % 4096);
  withprimeform(m, [&](auto form) {
    for (uint64_t a : words)
      for (uint64_t w : words) {
        const uint64_t ws = form.scaled(w);
        ASSERT_EQ(ws, static_cast<uint64_t>((static_cast<u128>(w) << 64) % m)) << "w = " << w;
        ASSERT_EQ(form.mulscaled(a, ws), reference(a, w, m))
            << "m = " << m << ", a = " << a << ", w = " << w;
      }
  });
}

TEST_P(ModintTest, AddAndSubtractAtTheEdges) {
  EXPECT_EQ(modadd(m - 1, m - 1, m), m - 2);
  EXPECT_EQ(modadd(m - 1, 1, m), 0u);
  EXPECT_EQ(modadd(0, 0, m), 0u);
  EXPECT_EQ(modadd(m - 2, 1, m), m - 1);
  EXPECT_EQ(modsub(0, 1, m), m - 1);
  EXPECT_EQ(modsub(0, m - 1, m), 1u);
  EXPECT_EQ(modsub(m - 1, m - 1, m), 0u);
  EXPECT_EQ(modsub(m - 1, 0, m), m - 1);
  std::mt19937_64 random(testseed() + 1);
  for (int i = 0; i < 10000; ++i) {
    const uint64_t a = random() % m, b = random() % m;
    ASSERT_EQ(modadd(a, b, m), static_cast<uint64_t>((static_cast<u128>(a) + b) % m));
    ASSERT_EQ(modsub(a, b, m), static_cast<uint64_t>((static_cast<u128>(a) + m - b) % m));
  }
}

TEST_P(ModintTest, PowersAndInverses) {
  EXPECT_EQ(modpow(0, 0), 1u);
  EXPECT_EQ(modpow(12345, 0), 1u);
  EXPECT_EQ(modpow(12345, 1), 12345u);
  EXPECT_EQ(modpow(0, 5), 0u);
  EXPECT_EQ(modpow(3, 40), reference(modpow(3, 20), modpow(3, 20), m));
  std::mt19937_64 random(testseed() + 2);
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = 1 + random() % (m - 1);
    ASSERT_EQ(modmul(modpow(x, m - 2), x, m), 1u) << "x = " << x;
    ASSERT_EQ(modmul(modinverse(x, modulus), x, m), 1u) << "x = " << x;
  }
}

// g has order exactly m - 1: g^(m-1) = 1 and g^((m-1)/q) != 1 for every prime q | m - 1.
TEST_P(ModintTest, RootIsPrimitive) {
  EXPECT_EQ(modpow(g, m - 1), 1u);
  uint64_t factors[64];
  const int count = factorize(m - 1, factors);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) EXPECT_NE(modpow(g, (m - 1) / factors[i]), 1u) << factors[i];
}

TEST_P(ModintTest, DerivedOperations) {
  EXPECT_EQ(modnegate(0, modulus), 0u);
  EXPECT_EQ(modnegate(3, modulus), m - 3);
  EXPECT_EQ(tomodint(5, modulus), 5u);
  for (uint64_t other : moduli) EXPECT_EQ(tomodint(other, modulus), other >= m ? other - m : other);
  // The roots of orders 2^31 and 3 * 2^30 have exactly that order; forward is the inverse of
  // the inverse direction.
  for (uint64_t n : {uint64_t{1} << 31, uint64_t{3} << 30, uint64_t{2}, uint64_t{3}}) {
    const uint64_t w = rootofunity(modulus, g, n, 1), v = rootofunity(modulus, g, n, -1);
    EXPECT_EQ(modmul(w, v, m), 1u) << n;
    EXPECT_EQ(modpow(w, n), 1u) << n;
    EXPECT_NE(modpow(w, n / 2), 1u) << n;
    if (n % 3 == 0) {
      EXPECT_NE(modpow(w, n / 3), 1u) << n;
    }
  }
  EXPECT_EQ(rootofunity(modulus, g, 2, 1), m - 1);
}

// The remembered roots are those of the formula, also when other roots, lengths and
// directions are asked for in between.
TEST_P(ModintTest, RootsOfUnityAreRemembered) {
  const uint64_t others[] = {g, modpow(g, 5), 3, g};
  for (int round = 0; round < 2; ++round)
    for (uint64_t root : others)
      for (uint64_t n : {uint64_t{8}, uint64_t{24}, uint64_t{40}, uint64_t{1} << 20})
        for (int isign : {1, -1}) {
          const uint64_t q = (m - 1) / n;
          EXPECT_EQ(rootofunity(modulus, root, n, isign), modpow(root, isign > 0 ? m - 1 - q : q))
              << "g = " << root << ", n = " << n << ", isign = " << isign;
        }
  EXPECT_EQ(modmul(modhalf(modulus), 2, m), 1u);
  EXPECT_EQ(modmul(modthird(m), 3, m), 1u);
}

INSTANTIATE_TEST_SUITE_P(Primes, ModintTest, testing::Values(0, 1, 2));

// A word that is none of the three primes has no form: modulusexponent says so, and arithmetic
// modulo it stops the program instead of reducing by another prime's form. (Regression: an
// unknown modulus was taken as 2^64 - 2^40 + 1.)
TEST(ModintDeathTest, UnknownModulusStops) {
  EXPECT_EQ(modulusexponent(MODULUS0), 32);
  EXPECT_EQ(modulusexponent(MODULUS2), 40);
  for (uint64_t other : {MODULUS2 - 2, (~uint64_t{0} << 36) + 1, uint64_t{65537}})
    EXPECT_EQ(modulusexponent(other), 0) << other;
  EXPECT_DEATH(modmul(2, 3, (~uint64_t{0} << 36) + 1),
               "Assertion failed at modint line [0-9]+: m is a transform prime");
  EXPECT_DEATH(modpow(3, 5, 65537),
               "Assertion failed at modint line [0-9]+: m is a transform prime");
}
