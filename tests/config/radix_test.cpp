// Radix selection, factorisation and the small-prime table.
#include "config/radix.h"
#include "config/settings.h"
#include "config/smallprimes.h"
#include "config/threadpool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vastreal_internal;

TEST(Radix, SelectbaseTable) {
  struct testcase {
    int32_t radix;
    int32_t digits;
    uint64_t base;
    std::vector<uint64_t> factors;
  };
  const testcase cases[] = {
      {2, 63, 1ull << 63, {2}},
      {3, 40, 12157665459056928801ull, {3}},
      {8, 21, 1ull << 63, {2}},
      {10, 19, 10000000000000000000ull, {2, 5}},
      {12, 17, 2218611106740436992ull, {2, 3}},
      {16, 15, 1ull << 60, {2}},
      {30, 13, 15943230000000000000ull, {2, 3, 5}},
      {36, 12, 4738381338321616896ull, {2, 3}},
  };
  for (const testcase& c : cases) {
    selectbase(c.radix);
    EXPECT_EQ(Basedigit, static_cast<uint64_t>(c.radix));
    EXPECT_EQ(Basedigits, c.digits) << c.radix;
    EXPECT_EQ(Base, c.base) << c.radix;
    ASSERT_EQ(NBasefactors, static_cast<int32_t>(c.factors.size())) << c.radix;
    for (size_t i = 0; i < c.factors.size(); ++i) EXPECT_EQ(Basefactors[i], c.factors[i]);
  }
  selectbase(10);
}

// Radix 0 and 1 have no largest power (the search would not end); above 36 there are no digits.
TEST(RadixDeathTest, RadixOutsideTwoToThirtySixStops) {
  for (int32_t radix : {0, 1, 37, -10, 1000}) {
    EXPECT_DEATH(selectbase(radix), "Assertion failed at init line [0-9]+: radix >= 2 && radix <= 36")
        << radix;
  }
}

// A radix change while parallel work runs stops rather than corrupt that work.
TEST(RadixDeathTest, ChangeDuringParallelWorkStops) {
  EXPECT_DEATH(
      {
        NProcessors = 2;
        parallelfor(2, [](uint32_t i) {
          if (i == 1) selectbase(16);
        });
      },
      "Assertion failed at init line [0-9]+: no parallel work while the radix changes");
}

TEST(Radix, Factorize) {
  uint64_t out[64];
  EXPECT_EQ(factorize(1, out), 0);

  ASSERT_EQ(factorize(36, out), 4);
  EXPECT_EQ(std::vector<uint64_t>(out, out + 4), (std::vector<uint64_t>{2, 2, 3, 3}));

  std::vector<uint64_t> expected(32, 2);
  for (uint64_t p : {3, 5, 17, 257, 65537}) expected.push_back(p);
  ASSERT_EQ(factorize((~0ull << 32), out), 37);
  EXPECT_EQ(std::vector<uint64_t>(out, out + 37), expected);

  // A prime above the table stays whole; a product of a table prime and a large prime splits.
  EXPECT_EQ(factorize(4294967311ull, out), 1);
  EXPECT_EQ(out[0], 4294967311ull);
  ASSERT_EQ(factorize(3 * 4294967311ull, out), 2);
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1], 4294967311ull);
}

TEST(Radix, TransformConstants) {
  EXPECT_EQ(moduli[0], 0xFFFFFFFF00000001ull);
  EXPECT_EQ(moduli[1], 0xFFFFFFFC00000001ull);
  EXPECT_EQ(moduli[2], 0xFFFFFF0000000001ull);
  EXPECT_EQ(primitiveroots[0], 7u);
  EXPECT_EQ(primitiveroots[1], 10u);
  EXPECT_EQ(primitiveroots[2], 19u);
}

TEST(Radix, SmallPrimeTableMatchesTrialDivision) {
  // The compile-time sieve against a slow recomputation.
  std::vector<uint64_t> primes;
  for (uint64_t n = 2; n <= SMALLPRIMELIMIT; ++n) {
    bool prime = true;
    for (uint64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    if (prime) primes.push_back(n);
  }
  ASSERT_EQ(primes.size(), static_cast<size_t>(NSMALLPRIMES));
  EXPECT_TRUE(std::equal(primes.begin(), primes.end(), smallprimes.begin()));
}
