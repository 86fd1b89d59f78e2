// The bit-reversal permutation as a list of swap pairs.
#include "convolution/scramble.h"

#include <utility>

namespace vastreal_internal {

uint64_t bitreverse(uint64_t i, uint64_t n) {
  // The leading 1 marks the length: d reaches n after log2(n) shifts, and subtracting n removes
  // it. For i = 3, n = 8, d runs 1, 3, 7, 14, giving 6.
  uint64_t d = 1;
  while (d < n) {
    d = 2 * d + (i & 1);
    i >>= 1;
  }
  return d - n;
}

void scrambletable(uint32_t* pairs, uint64_t n) {
  for (uint64_t j = 0; j < n; ++j) {
    const uint64_t r = bitreverse(j, n);
    // Strict: a fixed point (r == j) would store an equal pair, which scramble takes as the
    // terminator.
    if (r < j) {
      *pairs++ = static_cast<uint32_t>(j);
      *pairs++ = static_cast<uint32_t>(r);
    }
  }
  pairs[0] = 0;
  pairs[1] = 0;
}

void scramble(modint* data, const uint32_t* pairs) {
  for (; pairs[0] != pairs[1]; pairs += 2) std::swap(data[pairs[0]], data[pairs[1]]);
}

} // namespace vastreal_internal
