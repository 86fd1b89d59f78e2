// Prime utilities: trial division, the exact test and the search for transform primes.
#include "config/primes.h"
#include "config/radix.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

TEST(Primes, TrialDivision) {
  struct testcase {
    uint64_t n;
    bool prime;
  };
  // isprime counts 0 and 1 as prime, whereas isprime64 rejects both, which is why the comparison
  // in the next test starts at 2.
  const testcase cases[] = {{0, true},
                            {1, true},
                            {2, true},
                            {3, true},
                            {4, false},
                            {65537, true},
                            {65539, true},
                            {65541, false},
                            {4294967291ull, true},
                            {4294967297ull, false} /* 641 * 6700417 */};
  for (const testcase& c : cases) EXPECT_EQ(isprime(c.n), c.prime) << c.n;
  // The search includes its start: 97 gives 97, while 90 passes over composites such as 91 = 7 *
  // 13.
  EXPECT_EQ(nextprime(90), 97u);
  EXPECT_EQ(nextprime(97), 97u);
}

TEST(Primes, ExactTestAgreesWithTrialDivisionBelowItsLimit) {
  for (uint64_t n = 2; n < 200000; ++n) ASSERT_EQ(isprime64(n), isprime(n)) << n;
  // Large cases: the three moduli, a Carmichael number, a product of two primes above 2^32.
  EXPECT_TRUE(isprime64(MODULUS0));
  EXPECT_TRUE(isprime64(MODULUS1));
  EXPECT_TRUE(isprime64(MODULUS2));
  EXPECT_FALSE(isprime64(3215031751ull));
  EXPECT_FALSE(isprime64(4294967311ull * 4294967357ull));
  EXPECT_FALSE(isprime64(0));
  EXPECT_FALSE(isprime64(1));
}

TEST(Primes, FindprimeReproducesTheFixedModuli) {
  const uint64_t K = 1ull << 32;
  // The second argument is an exclusive upper bound: MODULUS0 gives the next smaller modulus. A
  // result of 0 means there is no such prime, as for step 2^40 below 2^40, where the first
  // candidate is already 2^40 + 1.
  EXPECT_EQ(findprime(K, ~0ull), MODULUS0);
  EXPECT_EQ(findprime(K, MODULUS0), MODULUS1);
  EXPECT_EQ(findprime(K, 2), 0u);
  EXPECT_EQ(findprime(1ull << 40, 1ull << 40), 0u);

  const uint64_t third = findmoduli(K);
  EXPECT_EQ(moduli[0], MODULUS0);
  EXPECT_EQ(moduli[1], MODULUS1);
  EXPECT_EQ(third, moduli[2]);
  EXPECT_TRUE(isprime64(third));
  EXPECT_LT(third, MODULUS1);
  // K must divide p - 1 for the field to have roots of unity of order K.
  EXPECT_EQ((third - 1) % K, 0u);
  // The table is global and findmoduli may have left another third prime in it, so the fixed one
  // is put back.
  moduli[2] = MODULUS2;
}
