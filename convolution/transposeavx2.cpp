// Transposition in 4 x 4 blocks held in AVX2 registers, walked in 8 x 8 tiles so that every
// cache line read is used whole: a square tile in place (the same words as transposetile) and a
// matrix into another (transposeinto).
#include "convolution/avx2.h"
#include "convolution/transpose.h"

#include <immintrin.h>

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

struct block4 {
  __m256i r0, r1, r2, r3;
};

[[gnu::always_inline]] inline block4 loadtransposed(const modint* p, uint64_t stride) {
  auto row = [&](uint64_t i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * stride));
  };
  const __m256i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
  return {_mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
          _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
}

[[gnu::always_inline]] inline void store(modint* p, uint64_t stride, const block4& b) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), b.r0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + stride), b.r1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 2 * stride), b.r2);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 3 * stride), b.r3);
}

// Exchanges the 4 x 4 blocks at a and b, each transposed (a = b gives the diagonal case).
[[gnu::always_inline]] inline void swapblocks(modint* a, modint* b, uint64_t stride) {
  const block4 ta = loadtransposed(a, stride), tb = loadtransposed(b, stride);
  store(b, stride, ta);
  store(a, stride, tb);
}

} // namespace

void avx2transposetile(modint* data, uint64_t n, uint64_t stride) {
  for (uint64_t i = 0; i < n; i += 8)
    for (uint64_t j = i; j < n; j += 8) {
      modint* a = data + i * stride + j;
      modint* b = data + j * stride + i;
      const uint64_t down = 4 * stride;
      swapblocks(a, b, stride);
      swapblocks(a + down + 4, b + down + 4, stride);
      swapblocks(a + 4, b + down, stride);
      if (i != j) swapblocks(a + down, b + 4, stride);
    }
}

void avx2transposeinto(modint* dst, const modint* src, uint64_t rows, uint64_t cols,
                       uint64_t dststride, uint64_t srcstride) {
  for (uint64_t r = 0; r + 8 <= rows; r += 8)
    for (uint64_t c = 0; c + 8 <= cols; c += 8) {
      const modint* from = src + r * srcstride + c;
      modint* to = dst + c * dststride + r;
      const uint64_t down = 4 * srcstride, across = 4 * dststride;
      store(to, dststride, loadtransposed(from, srcstride));
      store(to + 4, dststride, loadtransposed(from + down, srcstride));
      store(to + across, dststride, loadtransposed(from + 4, srcstride));
      store(to + across + 4, dststride, loadtransposed(from + down + 4, srcstride));
    }
}

} // namespace vastreal_internal
