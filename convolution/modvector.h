// Four residues at once in AVX2 registers, modulo the prime 2^64 - 2^K + 1: the same results
// as primeform<K>, word for word. Only the AVX2 kernels use it, and they run only after the
// runtime check in useavx2. The AVX2 instruction set is switched on here for this header alone,
// so that the shared inline code above (primeform, modmul) is compiled alike in every unit; the
// kernel units include their headers first and switch it on for their own code after them.
#pragma once

#include "convolution/modint.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

template <int K> struct vectorform {
  using scalar = primeform<K>;
  static constexpr uint64_t eps = scalar::eps;
  static constexpr uint64_t m = scalar::m;

  [[gnu::always_inline]] static __m256i broadcast(uint64_t x) {
    return _mm256_set1_epi64x(static_cast<int64_t>(x));
  }
  [[gnu::always_inline]] static __m256i load(const modint* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static void store(modint* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  // Lanes where a < b as unsigned words: all ones, else zero.
  [[gnu::always_inline]] static __m256i below(__m256i a, __m256i b) {
    const __m256i sign = broadcast(uint64_t{1} << 63);
    return _mm256_cmpgt_epi64(_mm256_xor_si256(b, sign), _mm256_xor_si256(a, sign));
  }

  // The 128-bit products of the lanes from four 32 x 32-bit partial products.
  [[gnu::always_inline]] static void product(__m256i a, __m256i b, __m256i& hi, __m256i& lo) {
    const __m256i ah = _mm256_srli_epi64(a, 32), bh = _mm256_srli_epi64(b, 32);
    const __m256i ll = _mm256_mul_epu32(a, b), lh = _mm256_mul_epu32(a, bh);
    const __m256i hl = _mm256_mul_epu32(ah, b), hh = _mm256_mul_epu32(ah, bh);
    const __m256i low32 = broadcast(0xFFFFFFFFu);
    // Neither sum can wrap: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
    const __m256i t = _mm256_add_epi64(lh, _mm256_srli_epi64(ll, 32));
    const __m256i u = _mm256_add_epi64(hl, _mm256_and_si256(t, low32));
    lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0xAA);
    hi = _mm256_add_epi64(hh, _mm256_add_epi64(_mm256_srli_epi64(t, 32), _mm256_srli_epi64(u, 32)));
  }

  // The folds of primeform<K>::reduce, with the multiplications by eps as shifts.
  [[gnu::always_inline]] static __m256i reduce(__m256i hi, __m256i lo) {
    const __m256i veps = broadcast(eps);
    __m256i r;
    if constexpr (K == 32) {
      // lo - hh + hl * eps, hi = hh * 2^32 + hl.
      const __m256i hh = _mm256_srli_epi64(hi, 32);
      __m256i t = _mm256_sub_epi64(lo, hh);
      t = _mm256_sub_epi64(t, _mm256_and_si256(below(lo, hh), veps));
      const __m256i s =
          _mm256_sub_epi64(_mm256_slli_epi64(hi, 32), _mm256_and_si256(hi, broadcast(0xFFFFFFFFu)));
      r = _mm256_add_epi64(t, s);
      r = _mm256_add_epi64(r, _mm256_and_si256(below(r, s), veps));
    } else {
      // hi * eps = x1 * 2^64 + x0 as (hi << K) - hi; a borrow lane is all ones, i.e. -1.
      const __m256i sh = _mm256_slli_epi64(hi, K);
      const __m256i x0 = _mm256_sub_epi64(sh, hi);
      const __m256i x1 = _mm256_add_epi64(_mm256_srli_epi64(hi, 64 - K), below(sh, hi));
      // x1 * eps = y1 * 2^64 + y0 (x1 < 2^K), and y1 * eps fits one word.
      const __m256i sx = _mm256_slli_epi64(x1, K);
      const __m256i y0 = _mm256_sub_epi64(sx, x1);
      const __m256i y1 = _mm256_add_epi64(_mm256_srli_epi64(x1, 64 - K), below(sx, x1));
      const __m256i z = _mm256_sub_epi64(_mm256_slli_epi64(y1, K), y1);
      // lo + x0 + y0 + z; the carries are counted as -1 per lane.
      __m256i s = _mm256_add_epi64(lo, x0);
      __m256i count = below(s, x0);
      s = _mm256_add_epi64(s, y0);
      count = _mm256_add_epi64(count, below(s, y0));
      s = _mm256_add_epi64(s, z);
      count = _mm256_add_epi64(count, below(s, z));
      const __m256i carries = _mm256_sub_epi64(_mm256_setzero_si256(), count);
      const __m256i worth = _mm256_sub_epi64(_mm256_slli_epi64(carries, K), carries);
      r = _mm256_add_epi64(s, worth);
      r = _mm256_add_epi64(r, _mm256_and_si256(below(r, worth), veps));
    }
    // r >= m: subtract m.
    const __m256i vm = broadcast(m);
    return _mm256_sub_epi64(r, _mm256_andnot_si256(below(r, vm), vm));
  }

  // Lane-wise a * b mod m for any words.
  [[gnu::always_inline]] static __m256i mul(__m256i a, __m256i b) {
    __m256i hi, lo;
    product(a, b, hi, lo);
    return reduce(hi, lo);
  }
  // Two independent products, interleaved: ra = a * b, rc = c * d.
  [[gnu::always_inline]] static void mul2(__m256i a, __m256i b, __m256i c, __m256i d, __m256i& ra,
                                          __m256i& rc) {
    __m256i h0, l0, h1, l1;
    product(a, b, h0, l0);
    product(c, d, h1, l1);
    ra = reduce(h0, l0);
    rc = reduce(h1, l1);
  }
  // requires lanes of a, b < m
  [[gnu::always_inline]] static __m256i add(__m256i a, __m256i b) {
    // a - (m - b), with m added back on a borrow.
    const __m256i vm = broadcast(m);
    const __m256i t = _mm256_sub_epi64(vm, b);
    const __m256i d = _mm256_sub_epi64(a, t);
    return _mm256_add_epi64(d, _mm256_and_si256(below(a, t), vm));
  }
  // requires lanes of a, b < m
  [[gnu::always_inline]] static __m256i sub(__m256i a, __m256i b) {
    const __m256i d = _mm256_sub_epi64(a, b);
    return _mm256_add_epi64(d, _mm256_and_si256(below(a, b), broadcast(m)));
  }
};

#pragma GCC pop_options
