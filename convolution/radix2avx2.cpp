// Radix-2 butterfly stages on four adjacent pairs at once (AVX2); the word-for-word same
// results as the portable stages in radix2.cpp.
#pragma GCC target("avx2")

#include "convolution/avx2.h"
#include "convolution/modvector.h"

namespace {

// table[c*i], table[c*(i+1)], table[c*(i+2)], table[c*(i+3)].
template <class V> __m256i twiddles(const modint* table, uint64_t c, uint64_t i) {
  if (c == 1) return V::load(table + i);
  if (c == 2) {
    const __m256i a = V::load(table + 2 * i), b = V::load(table + 2 * i + 4);
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
  }
  const modint* t = table + c * i;
  return _mm256_set_epi64x(static_cast<int64_t>(t[3 * c]), static_cast<int64_t>(t[2 * c]),
                           static_cast<int64_t>(t[c]), static_cast<int64_t>(t[0]));
}

template <class V> void dif(modint* data, const modint* table, uint64_t n) {
  uint64_t c = 1;
  for (uint64_t span = n / 2; span >= 4; span /= 2, c *= 2)
    for (uint64_t b = 0; b < n; b += 2 * span) {
      modint* x = data + b;
      modint* y = x + span;
      for (uint64_t i = 0; i < span; i += 4) {
        const __m256i s = V::load(x + i), t = V::load(y + i);
        V::store(x + i, V::add(s, t));
        V::store(y + i, V::mul(V::sub(s, t), twiddles<V>(table, c, i)));
      }
    }
}

template <class V> void dit(modint* data, const modint* table, uint64_t n) {
  for (uint64_t span = 4; span < n; span *= 2) {
    const uint64_t c = n / (2 * span);
    for (uint64_t b = 0; b < n; b += 2 * span) {
      modint* x = data + b;
      modint* y = x + span;
      for (uint64_t i = 0; i < span; i += 4) {
        const __m256i s = V::load(x + i);
        const __m256i z = V::mul(V::load(y + i), twiddles<V>(table, c, i));
        V::store(x + i, V::add(s, z));
        V::store(y + i, V::sub(s, z));
      }
    }
  }
}

} // namespace

bool processorhasavx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool useavx2 = processorhasavx2();

void avx2difstages(modint* data, const modint* table, uint64_t n) {
  withprimeform(modulus,
                [&](auto form) { dif<vectorform<decltype(form)::exponent>>(data, table, n); });
}

void avx2ditstages(modint* data, const modint* table, uint64_t n) {
  withprimeform(modulus,
                [&](auto form) { dit<vectorform<decltype(form)::exponent>>(data, table, n); });
}
