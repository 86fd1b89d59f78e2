// Rows multiplied by running powers, or exchanged and multiplied by one scale, four words at
// once (AVX2). The factors are kept scaled by 2^64 (mulscaled), also along the running
// products: a scaled factor times a scaled step is the scaled product.
#include "convolution/avx2.h"
#include "convolution/modvector.h"

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

// Four vectors of factors for sixteen adjacent words, each stepped by s^16: four independent
// chains of products, so that the loop is bound by the number of products, not by the latency
// of one chain. The words past the last sixteen take v s^i from a scalar chain.
template <class V> void scalepowers(modint* row, uint64_t count, modint v, modint s) {
  using P = typename V::scalar;
  alignas(32) modint f[16];
  f[0] = P::mul(v, P::eps);
  for (int k = 1; k < 16; ++k) f[k] = P::mul(f[k - 1], s);
  const modint s4 = P::mul(P::mul(s, s), P::mul(s, s)), s8 = P::mul(s4, s4), s16 = P::mul(s8, s8);
  __m256i f0 = V::load(f), f1 = V::load(f + 4), f2 = V::load(f + 8), f3 = V::load(f + 12);
  const __m256i step = V::broadcast(P::mul(s16, P::eps));
  uint64_t i = 0;
  for (; i + 16 <= count; i += 16, v = P::mul(v, s16)) {
    __m256i x0, x1, x2, x3;
    V::mulscaled2(V::load(row + i), f0, V::load(row + i + 4), f1, x0, x1);
    V::mulscaled2(V::load(row + i + 8), f2, V::load(row + i + 12), f3, x2, x3);
    V::store(row + i, x0);
    V::store(row + i + 4, x1);
    V::store(row + i + 8, x2);
    V::store(row + i + 12, x3);
    V::mulscaled2(f0, step, f1, step, f0, f1);
    V::mulscaled2(f2, step, f3, step, f2, f3);
  }
  for (; i < count; ++i, v = P::mul(v, s)) row[i] = P::mul(row[i], v);
}

template <class V>
void reorderrows(modint* data, const uint32_t* order, uint64_t rows, uint64_t cols, modint v) {
  const __m256i scale = V::broadcast(V::scalar::mul(v, V::eps));
  for (uint64_t q = 0; q < rows; ++q) {
    if (order[q] > q) continue;
    modint* a = data + q * cols;
    modint* b = data + order[q] * cols;
    for (uint64_t i = 0; i < cols; i += 4) {
      __m256i x, y;
      V::mulscaled2(V::load(b + i), scale, V::load(a + i), scale, x, y);
      V::store(a + i, x);
      V::store(b + i, y);
    }
  }
}

} // namespace

void avx2scalepowers(uint64_t m, modint* row, uint64_t count, modint v, modint s) {
  withprimeform(
      m, [&](auto form) { scalepowers<vectorform<decltype(form)::exponent>>(row, count, v, s); });
}

void avx2reorderrows(uint64_t m, modint* data, const uint32_t* order, uint64_t rows, uint64_t cols,
                     modint v) {
  withprimeform(m, [&](auto form) {
    reorderrows<vectorform<decltype(form)::exponent>>(data, order, rows, cols, v);
  });
}

} // namespace vastreal_internal
