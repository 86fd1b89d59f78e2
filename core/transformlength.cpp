// Rounding a length up to a transform size: the smallest 2^k or 3*2^k not below n.
#include "core/multiply.h"

// n above 3*2^30 has no such value in 32 bits; the convolution takes at most 2^31 anyway, and
// multiply does not round longer lengths.
uint32_t transformlength(uint32_t n) {
  if (n == 0) return 0;
  // Walk 1, 2, 3, 4, 6, 8, 12, ...: a power of two q is followed by 3q/2 (1 by 2), and 3*2^j by
  // 4*2^j.
  uint64_t t = 1;
  while (t < n) {
    if ((t & (t - 1)) == 0)
      t = t == 1 ? 2 : t / 2 * 3;
    else
      t = t / 3 * 4;
  }
  return static_cast<uint32_t>(t);
}
