// Radix-2 butterflies down the columns of a row-major matrix (AVX2): every butterfly pairs two
// whole rows under one twiddle factor, eight words of a row at a time; the factors come scaled
// by 2^64 (mulscaled). The same words as the portable loops in radix2.cpp.
#include "convolution/avx2.h"
#include "convolution/modvector.h"

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

template <class V>
void columndif(modint* data, const modint* scaled, uint64_t rows, uint64_t width) {
  for (uint64_t span = rows / 2, c = 1; span >= 1; span /= 2, c *= 2)
    for (uint64_t b = 0; b < rows; b += 2 * span)
      for (uint64_t i = 0; i < span; ++i) {
        const __m256i w = V::broadcast(scaled[c * i]);
        modint* x = data + (b + i) * width;
        modint* y = x + span * width;
        for (uint64_t j = 0; j < width; j += 8) {
          __m256i s0, d0, s1, d1;
          V::addsub(V::load(x + j), V::load(y + j), s0, d0);
          V::addsub(V::load(x + j + 4), V::load(y + j + 4), s1, d1);
          V::store(x + j, s0);
          V::store(x + j + 4, s1);
          if (i != 0) V::mulscaled2(d0, w, d1, w, d0, d1);
          V::store(y + j, d0);
          V::store(y + j + 4, d1);
        }
      }
}

template <class V>
void columndit(modint* data, const modint* scaled, uint64_t rows, uint64_t width) {
  for (uint64_t span = 1, c = rows / 2; span < rows; span *= 2, c /= 2)
    for (uint64_t b = 0; b < rows; b += 2 * span)
      for (uint64_t i = 0; i < span; ++i) {
        const __m256i w = V::broadcast(scaled[c * i]);
        modint* x = data + (b + i) * width;
        modint* y = x + span * width;
        for (uint64_t j = 0; j < width; j += 8) {
          __m256i z0 = V::load(y + j), z1 = V::load(y + j + 4), s0, d0, s1, d1;
          if (i != 0) V::mulscaled2(z0, w, z1, w, z0, z1);
          V::addsub(V::load(x + j), z0, s0, d0);
          V::addsub(V::load(x + j + 4), z1, s1, d1);
          V::store(x + j, s0);
          V::store(x + j + 4, s1);
          V::store(y + j, d0);
          V::store(y + j + 4, d1);
        }
      }
}

} // namespace

void avx2columndif(uint64_t m, modint* data, const modint* scaled, uint64_t rows, uint64_t width) {
  withprimeform(m, [&](auto form) {
    columndif<vectorform<decltype(form)::exponent>>(data, scaled, rows, width);
  });
}

void avx2columndit(uint64_t m, modint* data, const modint* scaled, uint64_t rows, uint64_t width) {
  withprimeform(m, [&](auto form) {
    columndit<vectorform<decltype(form)::exponent>>(data, scaled, rows, width);
  });
}

} // namespace vastreal_internal
