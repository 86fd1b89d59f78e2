// Four residues at once in AVX2 registers, modulo the prime 2^64 - 2^K + 1: the same results
// as primeform<K>, word for word. Only the AVX2 kernels use it, and they run only after the
// runtime check in useavx2. The AVX2 instruction set is switched on here for this header alone,
// so that the shared inline code above (primeform, modmul) is compiled alike in every unit; the
// kernel units include their headers first and switch it on for their own code after them.
//
// AVX2 has only a signed 64-bit compare. A word x ^ 2^63 (here "flipped") orders as signed the
// way x orders as unsigned, and x + y flipped is (x flipped) + y, so a sum kept flipped tells
// its own carry in one compare. The products by a factor used many times (twiddles) take that
// factor as w 2^64 mod m (scaled) and divide the product by 2^64 exactly (mulscaled): one fold
// in place of the two or three of a plain reduction.
#pragma once

#include "convolution/modint.h"

#include <immintrin.h>

namespace vastreal_internal {

#pragma GCC push_options
#pragma GCC target("avx2")

template <int K> struct vectorform {
  using scalar = primeform<K>;
  static constexpr uint64_t eps = scalar::eps;
  static constexpr uint64_t m = scalar::m;
  static constexpr uint64_t sign = uint64_t{1} << 63;

  [[gnu::always_inline]] static __m256i broadcast(uint64_t x) {
    return _mm256_set1_epi64x(static_cast<int64_t>(x));
  }
  [[gnu::always_inline]] static __m256i load(const modint* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static void store(modint* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  [[gnu::always_inline]] static __m256i flip(__m256i x) {
    return _mm256_xor_si256(x, broadcast(sign));
  }
  // Lanes where a < b as unsigned words: all ones, else zero.
  [[gnu::always_inline]] static __m256i below(__m256i a, __m256i b) {
    return _mm256_cmpgt_epi64(flip(b), flip(a));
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

  // hi * 2^64 + lo mod m for any words, with the multiplications by eps as shifts. The running
  // sums are kept flipped, so that each carry or borrow costs one compare; a compare lane is
  // all ones, i.e. -1.
  [[gnu::always_inline]] static __m256i reduce(__m256i hi, __m256i lo) {
    const __m256i lof = flip(lo);
    if constexpr (K == 32) {
      // hi = hh 2^32 + hl and 2^96 = -1: the value is lo - hh + hl eps. A borrow of lo - hh is
      // worth -eps and leaves at least 2^64 - 2^32 + 1, so that taking eps cannot wrap again.
      const __m256i hh = _mm256_srli_epi64(hi, 32);
      __m256i tf = _mm256_sub_epi64(lof, hh);
      const __m256i borrow = _mm256_cmpgt_epi64(tf, lof);
      tf = _mm256_sub_epi64(tf, _mm256_srli_epi64(borrow, 32)); // all ones >> 32 is eps
      // hl eps = (hl << 32) - hl; a carry of t + hl eps is worth eps and leaves less than
      // hl eps, so that with eps added it stays below m - 1. Without a carry, r >= m takes m
      // off, which is eps added modulo 2^64; the two cases exclude each other.
      const __m256i s =
          _mm256_sub_epi64(_mm256_slli_epi64(hi, 32), _mm256_and_si256(hi, broadcast(0xFFFFFFFFu)));
      const __m256i rf = _mm256_add_epi64(tf, s);
      const __m256i carry = _mm256_cmpgt_epi64(tf, rf);
      const __m256i atleastm = _mm256_cmpgt_epi64(rf, broadcast((m - 1) ^ sign));
      const __m256i fix = _mm256_srli_epi64(_mm256_or_si256(carry, atleastm), 32);
      return flip(_mm256_add_epi64(rf, fix));
    } else {
      // 1. w = lo + hi eps = lo + (hi << K) - hi + c 2^64 with c = hi >> (64 - K), kept as
      // w1 2^64 + w0; w < 2^(64 + K), so w1 <= eps.
      const __m256i a = _mm256_slli_epi64(hi, K);
      const __m256i s1f = _mm256_add_epi64(lof, a);
      const __m256i c1 = _mm256_cmpgt_epi64(lof, s1f);
      const __m256i w0f = _mm256_sub_epi64(s1f, hi);
      const __m256i b2 = _mm256_cmpgt_epi64(w0f, s1f);
      const __m256i w1 = _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(hi, 64 - K), c1), b2);
      // 2. w1 eps = d 2^64 + y - eps with d = w1 >> (64 - K) and y = (w1 << K) + (eps - w1):
      // the two parts of y do not overlap and eps - w1 = w1 ^ eps, as w1 <= eps.
      const __m256i y =
          _mm256_or_si256(_mm256_slli_epi64(w1, K), _mm256_xor_si256(w1, broadcast(eps)));
      const __m256i d = _mm256_srli_epi64(w1, 64 - K);
      const __m256i s3f = _mm256_add_epi64(w0f, y);
      const __m256i c3 = _mm256_cmpgt_epi64(w0f, s3f);
      // 3. The value is s3 + n eps - eps with n = d + carry, n eps < 2^(3K - 64) + eps.
      const __m256i n = _mm256_sub_epi64(d, c3);
      const __m256i rf = _mm256_add_epi64(s3f, _mm256_sub_epi64(_mm256_slli_epi64(n, K), n));
      // A carry of r = s3 + n eps is worth eps, which the -eps cancels; r is then below n eps,
      // below m. Else the result is r - eps: r >= eps, as either d = 0 and y >= eps, or n >= 1.
      const __m256i carry = _mm256_cmpgt_epi64(s3f, rf);
      return flip(_mm256_sub_epi64(rf, _mm256_andnot_si256(carry, broadcast(eps))));
    }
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

  // (hi * 2^64 + lo) / 2^64 mod m; requires hi < m.
  // With q = lo (1 + 2^K) mod 2^64, q m = lo mod 2^64 (m (1 + 2^K) = 1 - 2^2K mod 2^64), so
  // the value less q m is (hi - high(q m)) 2^64 exactly, and hi - high(q m) lies in (-m, m).
  // high(q m) = q - ceil(q eps / 2^64) = q - (q >> (64 - K)) - carry, where carry is that of
  // lo + (lo << K): q << K = lo << K, and q eps = (q << K) - q + (q >> (64 - K)) 2^64.
  [[gnu::always_inline]] static __m256i divide(__m256i hi, __m256i lo) {
    const __m256i a = _mm256_slli_epi64(lo, K);
    const __m256i lof = flip(lo);
    const __m256i qf = _mm256_add_epi64(lof, a);
    const __m256i carry = _mm256_cmpgt_epi64(lof, qf);
    const __m256i qs = _mm256_srli_epi64(_mm256_add_epi64(lo, a), 64 - K);
    const __m256i hqf = _mm256_add_epi64(_mm256_sub_epi64(qf, qs), carry);
    const __m256i hif = flip(hi);
    const __m256i r = _mm256_sub_epi64(hif, hqf);
    return _mm256_add_epi64(r, _mm256_and_si256(_mm256_cmpgt_epi64(hqf, hif), broadcast(m)));
  }
  // w 2^64 mod m, the form mulscaled takes its factor in; any words w.
  [[gnu::always_inline]] static __m256i scaled(__m256i w) {
    return reduce(w, _mm256_setzero_si256());
  }
  // Lane-wise a * w mod m for ws = scaled(w); any words a.
  [[gnu::always_inline]] static __m256i mulscaled(__m256i a, __m256i ws) {
    __m256i hi, lo;
    product(a, ws, hi, lo);
    return divide(hi, lo);
  }
  // Two independent products by scaled factors, interleaved.
  [[gnu::always_inline]] static void mulscaled2(__m256i a, __m256i ws, __m256i c, __m256i vs,
                                                __m256i& ra, __m256i& rc) {
    __m256i h0, l0, h1, l1;
    product(a, ws, h0, l0);
    product(c, vs, h1, l1);
    ra = divide(h0, l0);
    rc = divide(h1, l1);
  }

  // The sum a + b and the difference a - b; requires lanes of a, b < m.
  // a + b = a - (m - b), with m added back where a < m - b; (m - b) flipped is m - (b flipped).
  [[gnu::always_inline]] static void addsub(__m256i a, __m256i b, __m256i& sum,
                                            __m256i& difference) {
    const __m256i vm = broadcast(m);
    const __m256i af = flip(a), bf = flip(b);
    const __m256i rest = _mm256_sub_epi64(vm, bf);
    const __m256i s = _mm256_sub_epi64(af, rest);
    sum = _mm256_add_epi64(s, _mm256_and_si256(_mm256_cmpgt_epi64(rest, af), vm));
    const __m256i d = _mm256_sub_epi64(a, b);
    difference = _mm256_add_epi64(d, _mm256_and_si256(_mm256_cmpgt_epi64(bf, af), vm));
  }
  // requires lanes of a, b < m
  [[gnu::always_inline]] static __m256i add(__m256i a, __m256i b) {
    const __m256i vm = broadcast(m);
    const __m256i af = flip(a);
    const __m256i rest = _mm256_sub_epi64(broadcast(m ^ sign), b);
    const __m256i s = _mm256_sub_epi64(af, rest);
    return _mm256_add_epi64(s, _mm256_and_si256(_mm256_cmpgt_epi64(rest, af), vm));
  }
  // requires lanes of a, b < m
  [[gnu::always_inline]] static __m256i sub(__m256i a, __m256i b) {
    const __m256i d = _mm256_sub_epi64(a, b);
    return _mm256_add_epi64(d, _mm256_and_si256(below(a, b), broadcast(m)));
  }
};

#pragma GCC pop_options

} // namespace vastreal_internal
