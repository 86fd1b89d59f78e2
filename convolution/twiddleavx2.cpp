// Rows multiplied by running powers, four words at once (AVX2).
#include "convolution/avx2.h"
#include "convolution/modvector.h"

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

template <class V> void scalepowers(modint* row, uint64_t count, modint v, modint s) {
  using P = typename V::scalar;
  // The factors of four adjacent words, stepped by s^4.
  const modint s2 = P::mul(s, s), s3 = P::mul(s2, s), s4 = P::mul(s2, s2);
  __m256i factors =
      _mm256_set_epi64x(static_cast<int64_t>(P::mul(v, s3)), static_cast<int64_t>(P::mul(v, s2)),
                        static_cast<int64_t>(P::mul(v, s)), static_cast<int64_t>(v));
  const __m256i step = V::broadcast(s4);
  uint64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    V::store(row + i, V::mul(V::load(row + i), factors));
    factors = V::mul(factors, step);
  }
  alignas(32) modint rest[4];
  V::store(rest, factors);
  for (uint64_t j = 0; i < count; ++i, ++j) row[i] = P::mul(row[i], rest[j]);
}

} // namespace

void avx2scalepowers(modint* row, uint64_t count, modint v, modint s) {
  withprimeform(modulus, [&](auto form) {
    scalepowers<vectorform<decltype(form)::exponent>>(row, count, v, s);
  });
}
