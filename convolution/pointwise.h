// Pointwise products of transforms in blocks among the threads: every word stands alone, so the
// blocks are independent and the words those of one pass.
#pragma once

#include "convolution/modint.h"
#include "convolution/parallelblocks.h"

#include <cstdint>

namespace vastreal_internal {

// Words per block of a pointwise product split among the threads, at least.
inline constexpr uint64_t POINTWISEGRAIN = 32768;

// engine.multiply(prime, acc, x, y, n, mode) (acc = x y, acc += x y, acc -= x y for mode 0, 1,
// -1) over n words, in blocks. acc may be x or y.
template <class Engine>
void pointwise(const Engine& engine, int prime, modint* acc, const modint* x, const modint* y,
               uint64_t n, int32_t mode) {
  forblocks(n, POINTWISEGRAIN, 8, [&](uint32_t, uint64_t begin, uint64_t length) {
    engine.multiply(prime, acc + begin, x + begin, y + begin, length, mode);
  });
}

} // namespace vastreal_internal
