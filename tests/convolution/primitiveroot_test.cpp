// The primitive-root search on the three transform primes.
#include "convolution/primitiveroot.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

TEST(PrimitiveRoot, LeastPrimeRootOfEachModulus) {
  // The second modulus's least primitive root is 10, which is not prime; the search gives 13.
  const uint64_t expected[NMODULI] = {7, 13, 19};
  for (int i = 0; i < NMODULI; ++i) {
    usemodulus(moduli[i]);
    EXPECT_EQ(primitiveroot(), expected[i]) << "modulus " << moduli[i];
  }
}
