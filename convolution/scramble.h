// The bit-reversal permutation of n = 2^j words, as a list of swap pairs.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// Fills pairs with the swap pairs (j, r = bitreverse(j, n)), r < j, j ascending, of the
// bit-reversal permutation of n = 2^j, ended by (0, 0). Room for n / 2 + 1 pairs (n + 2 words).
void scrambletable(uint32_t* pairs, uint64_t n);
// Swaps data[j] and data[r] for every pair (j, r) in order, up to the terminator (0, 0).
void scramble(modint* data, const uint32_t* pairs);
// i with its log2(n) low bits reversed; requires i < n = 2^j. 0 for n = 1.
uint64_t bitreverse(uint64_t i, uint64_t n);

} // namespace vastreal_internal
