// Element-wise products and multiply-adds of residue vectors, four words at once (AVX2), two
// groups interleaved.
#include "convolution/productsumavx2.h"

#include "convolution/modvector.h"

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

template <class V>
void multiplyinto(modint* acc, const modint* x, const modint* y, uint64_t n, int32_t accumulate) {
  using P = typename V::scalar;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p0, p1;
    V::mul2(V::load(x + i), V::load(y + i), V::load(x + i + 4), V::load(y + i + 4), p0, p1);
    if (accumulate > 0) {
      p0 = V::add(V::load(acc + i), p0);
      p1 = V::add(V::load(acc + i + 4), p1);
    } else if (accumulate < 0) {
      p0 = V::sub(V::load(acc + i), p0);
      p1 = V::sub(V::load(acc + i + 4), p1);
    }
    V::store(acc + i, p0);
    V::store(acc + i + 4, p1);
  }
  for (; i < n; ++i) {
    const modint p = P::mul(x[i], y[i]);
    acc[i] = accumulate > 0 ? P::add(acc[i], p) : accumulate < 0 ? P::sub(acc[i], p) : p;
  }
}

} // namespace

void avx2multiplyinto(uint64_t m, modint* acc, const modint* x, const modint* y, uint64_t n,
                      int32_t accumulate) {
  withprimeform(m, [&](auto form) {
    multiplyinto<vectorform<decltype(form)::exponent>>(acc, x, y, n, accumulate);
  });
}

} // namespace vastreal_internal
