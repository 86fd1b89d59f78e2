// Radix-2 butterflies down the columns of a row-major matrix (AVX2): every butterfly pairs two
// whole rows under one twiddle factor, eight words of a row at a time. The same words as the
// portable loops in radix2.cpp.
#include "convolution/avx2.h"
#include "convolution/modvector.h"

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

template <class V>
void columndif(modint* data, const modint* table, uint64_t rows, uint64_t width) {
  for (uint64_t span = rows / 2, c = 1; span >= 1; span /= 2, c *= 2)
    for (uint64_t b = 0; b < rows; b += 2 * span)
      for (uint64_t i = 0; i < span; ++i) {
        const __m256i w = V::broadcast(table[c * i]);
        modint* x = data + (b + i) * width;
        modint* y = x + span * width;
        for (uint64_t j = 0; j < width; j += 8) {
          const __m256i s0 = V::load(x + j), t0 = V::load(y + j);
          const __m256i s1 = V::load(x + j + 4), t1 = V::load(y + j + 4);
          V::store(x + j, V::add(s0, t0));
          V::store(x + j + 4, V::add(s1, t1));
          if (i == 0) {
            V::store(y + j, V::sub(s0, t0));
            V::store(y + j + 4, V::sub(s1, t1));
            continue;
          }
          __m256i r0, r1;
          V::mul2(V::sub(s0, t0), w, V::sub(s1, t1), w, r0, r1);
          V::store(y + j, r0);
          V::store(y + j + 4, r1);
        }
      }
}

template <class V>
void columndit(modint* data, const modint* table, uint64_t rows, uint64_t width) {
  for (uint64_t span = 1, c = rows / 2; span < rows; span *= 2, c /= 2)
    for (uint64_t b = 0; b < rows; b += 2 * span)
      for (uint64_t i = 0; i < span; ++i) {
        const __m256i w = V::broadcast(table[c * i]);
        modint* x = data + (b + i) * width;
        modint* y = x + span * width;
        for (uint64_t j = 0; j < width; j += 8) {
          const __m256i s0 = V::load(x + j), s1 = V::load(x + j + 4);
          __m256i z0 = V::load(y + j), z1 = V::load(y + j + 4);
          if (i != 0) V::mul2(z0, w, z1, w, z0, z1);
          V::store(x + j, V::add(s0, z0));
          V::store(x + j + 4, V::add(s1, z1));
          V::store(y + j, V::sub(s0, z0));
          V::store(y + j + 4, V::sub(s1, z1));
        }
      }
}

} // namespace

void avx2columndif(modint* data, const modint* table, uint64_t rows, uint64_t width) {
  withprimeform(modulus, [&](auto form) {
    columndif<vectorform<decltype(form)::exponent>>(data, table, rows, width);
  });
}

void avx2columndit(modint* data, const modint* table, uint64_t rows, uint64_t width) {
  withprimeform(modulus, [&](auto form) {
    columndit<vectorform<decltype(form)::exponent>>(data, table, rows, width);
  });
}
