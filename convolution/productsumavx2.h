// The element-wise products of the sums of products, four words at once (AVX2): the same words
// as the portable loops of productsum.cpp. Used only where useavx2 is set.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// acc[i] = x[i] y[i] (accumulate 0), acc[i] + x[i] y[i] (1) or acc[i] - x[i] y[i] (-1), modulo
// m, for i < n; acc may be x or y. requires acc, x, y < m where read.
void avx2multiplyinto(uint64_t m, modint* acc, const modint* x, const modint* y, uint64_t n,
                      int32_t accumulate);

} // namespace vastreal_internal
