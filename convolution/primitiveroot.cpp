// Primitive-root search over the small primes.
#include "convolution/primitiveroot.h"

#include "config/radix.h"
#include "config/smallprimes.h"

namespace vastreal_internal {

modint primitiveroot(uint64_t m) {
  uint64_t factors[64];
  const int32_t n = factorize(m - 1, factors);
  int32_t distinct = 0;
  // Dropping repeats relies on equal factors being adjacent: 2, 2, 3 becomes 2, 3. Compacting in
  // place is sound because distinct never exceeds i.
  for (int32_t i = 0; i < n; ++i)
    if (distinct == 0 || factors[distinct - 1] != factors[i]) factors[distinct++] = factors[i];
  for (const uint64_t g : smallprimes) {
    bool generates = true;
    for (int32_t i = 0; i < distinct && generates; ++i)
      generates = modpow(g, (m - 1) / factors[i], m) != 1;
    if (generates) return g;
  }
  // Zero is never a primitive root, so it tells the caller that no prime in the table generates.
  return 0;
}

modint primitiveroot() {
  return primitiveroot(modulus);
}

} // namespace vastreal_internal
