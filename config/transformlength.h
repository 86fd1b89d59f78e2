// The lengths of the transforms, 2^k and 3 * 2^k (1, 2, 3, 4, 6, 8, 12, ...): the rounding up to
// one, and the step to the next shorter one. The block sizes of the settings round down with
// the same two.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// The smallest 2^k or 3 * 2^k not below n; 0 for n = 0. requires n <= 2^63. (A length above
// 3 * 2^30 rounds to 2^32, which a 32-bit length cannot hold.)
inline constexpr uint64_t transformlength(uint64_t n) {
  if (n == 0) return 0;
  uint64_t power = 1;
  while (power < n) power *= 2;
  // 3 * 2^(k-2) lies between 2^(k-1) and 2^k.
  return power >= 4 && power / 4 * 3 >= n ? power / 4 * 3 : power;
}

// The next shorter transform length below n (n a transform length >= 2): 3 * 2^(k-2) below
// 2^k, 2^(k+1) below 3 * 2^k; 1 below 2.
inline constexpr uint64_t shortertransformlength(uint64_t n) {
  return n <= 2 ? 1 : (n & (n - 1)) == 0 ? n / 4 * 3 : n / 3 * 2;
}

static_assert(transformlength(0) == 0 && transformlength(1) == 1 && transformlength(3) == 3 &&
              transformlength(5) == 6 && transformlength(7) == 8 && transformlength(13) == 16 &&
              transformlength(17) == 24);
static_assert(shortertransformlength(2) == 1 && shortertransformlength(4) == 3 &&
              shortertransformlength(3) == 2 && shortertransformlength(12) == 8);

} // namespace vastreal_internal
