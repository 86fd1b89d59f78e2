// The eight-lane (AVX-512) double-precision transforms: the lane type of the kernels of
// doublekernels.h with its lane moves for the last four stages, and the column values
// (compiled for AVX-512F, DQ, IFMA and FMA; the start-up check is in radix2.cpp, next to the
// AVX2 one). The kernels give the words of the four-lane ones of doubletransformavx2.cpp bit for
// bit, and read the same twiddle tables, so that a transform made by either width may be
// multiplied and inverted by the other: only the way the words move between the lanes in the
// last four stages differs (two permutes more per step where the lanes hold eight words).
//
// The column values: the mixed radix digits x0, v1, v2 as there, then c = x0 + p0 v1 + p0 p1 v2
// in radix 2^52 by the exact 52-bit products of IFMA, in place of the 64 x 64-bit products
// built from 32-bit halves.
// GCC 12's AVX-512 intrinsics fill the unused operand of their masked builtins with a
// self-initialised value, which its uninitialised-use warnings report in every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "convolution/doubletransformavx512.h"

#include "config/threadpool.h"
#include "convolution/doubleprimes.h"
#include "convolution/doubletransformavx2.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// The code below is compiled for AVX-512 (F, DQ, IFMA) and FMA; the headers above are not.
#pragma GCC target("avx512f,avx512dq,avx512ifma,fma")

#include "convolution/doublekernels.h"

namespace vastreal_internal {

namespace {

using namespace doubleprime;
using namespace doublekernel;

// The mask of the lanes below n.
[[gnu::always_inline]] inline __mmask8 firstlanes(uint64_t n) {
  return static_cast<__mmask8>((1u << n) - 1);
}

// The lanes of the kernels: eight doubles in an AVX-512 register.
struct eightlanes {
  using vec = __m512d;
  static constexpr uint64_t LANES = 8;

  [[gnu::always_inline]] static vec set1(double x) { return _mm512_set1_pd(x); }
  [[gnu::always_inline]] static vec zero() { return _mm512_setzero_pd(); }
  [[gnu::always_inline]] static vec load(const uint64_t* x) {
    return _mm512_loadu_pd(reinterpret_cast<const double*>(x));
  }
  [[gnu::always_inline]] static vec load(const double* x) { return _mm512_loadu_pd(x); }
  [[gnu::always_inline]] static void store(uint64_t* x, vec v) {
    _mm512_storeu_pd(reinterpret_cast<double*>(x), v);
  }
  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  [[gnu::always_inline]] static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  [[gnu::always_inline]] static vec fmsub(vec a, vec b, vec c) { return _mm512_fmsub_pd(a, b, c); }
  [[gnu::always_inline]] static vec fnmadd(vec a, vec b, vec c) {
    return _mm512_fnmadd_pd(a, b, c);
  }
  [[gnu::always_inline]] static vec roundnear(vec x) {
    return _mm512_roundscale_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  [[gnu::always_inline]] static vec alternate(double a, double b) {
    return _mm512_setr_pd(a, b, a, b, a, b, a, b);
  }

  // The first count < 8 words in masked lanes, the other lanes zero.
  [[gnu::always_inline]] static vec loadfirst(const uint64_t* x, uint64_t count) {
    return _mm512_maskz_loadu_pd(firstlanes(count), x);
  }
  [[gnu::always_inline]] static void storefirst(uint64_t* x, vec v, uint64_t count) {
    _mm512_mask_storeu_pd(x, firstlanes(count), v);
  }

  // Eight words as exact doubles below 2^32: the word's bits under those of 2^52, less 2^52 (the
  // four-lane kernel's conversion, so that a zero word gives the same zero).
  [[gnu::always_inline]] static vec low32todouble(__m512i w) {
    const __m512i magic = _mm512_set1_epi64(0x4330000000000000ll);
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(w, magic)), _mm512_set1_pd(0x1p52));
  }

  // The upper and lower 32 bits of eight words, as exact doubles.
  [[gnu::always_inline]] static void halves(__m512i w, vec& h, vec& l) {
    h = low32todouble(_mm512_srli_epi64(w, 32));
    l = low32todouble(_mm512_and_si512(w, _mm512_set1_epi64(0xFFFFFFFFll)));
  }
  [[gnu::always_inline]] static void halves(const uint64_t* x, vec& h, vec& l) {
    halves(_mm512_loadu_si512(x), h, l);
  }
  [[gnu::always_inline]] static void halvesfirst(const uint64_t* x, uint64_t count, vec& h,
                                                 vec& l) {
    halves(_mm512_maskz_loadu_epi64(firstlanes(count), x), h, l);
  }

  // Four doubles broadcast to both halves.
  [[gnu::always_inline]] static vec twice(const double* x) {
    return _mm512_broadcast_f64x4(_mm256_loadu_pd(x));
  }
  // The lanes of two vectors in pairs: (a0 a1 b0 b1 a4 a5 b4 b5) and (a2 a3 b2 b3 a6 a7 b6 b7),
  // what a 128-bit permute of each half of four lanes gives there.
  [[gnu::always_inline]] static vec lowpairs(__m512d a, __m512d b) {
    return _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), b);
  }
  [[gnu::always_inline]] static vec highpairs(__m512d a, __m512d b) {
    return _mm512_permutex2var_pd(a, _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15), b);
  }
  // (a0..a3 b0..b3) and (a4..a7 b4..b7).
  [[gnu::always_inline]] static vec lowhalves(__m512d a, __m512d b) {
    return _mm512_shuffle_f64x2(a, b, 0x44);
  }
  [[gnu::always_inline]] static vec highhalves(__m512d a, __m512d b) {
    return _mm512_shuffle_f64x2(a, b, 0xEE);
  }

  // The last four stages (spans 8, 4, 2, 1) on each 16 words, in registers, leaving the order of
  // the four-lane kernel: within each eight, [s0 s2 | s4 s6] then [s1 s3 | s5 s7]. The two halves
  // of a register hold the four-lane kernel's v0 and v2 (then v1 and v3) from span 4 on.
  template <class M>
  static void diflastfour(uint64_t* x, uint64_t n, const double* table, vec w4, const M& md) {
    const __m512d t8 = load(table + 8), t4 = twice(table + 4);
    for (uint64_t i = 0; i < n; i += 16) {
      const __m512d v01 = load(x + i), v23 = load(x + i + 8);
      // Span 8: (a0 a1) and (a2 a3).
      const __m512d a01 = md.reduce(_mm512_add_pd(v01, v23));
      const __m512d a23 = md.mulmod(_mm512_sub_pd(v01, v23), t8);
      // Span 4 on (a0, a1) and (a2, a3): (v0 v2) and (v1 v3).
      const __m512d l = lowhalves(a01, a23), h = highhalves(a01, a23);
      const __m512d v02 = md.reduce(_mm512_add_pd(l, h));
      const __m512d v13 = md.mulmod(_mm512_sub_pd(l, h), t4);
      // Spans 2 and 1 on (v0, v1) and (v2, v3).
      const __m512d lo = lowpairs(v02, v13), hi = highpairs(v02, v13);
      const __m512d s = md.reduce(_mm512_add_pd(lo, hi));
      const __m512d d = md.mulmod(_mm512_sub_pd(lo, hi), w4);
      const __m512d u = _mm512_unpacklo_pd(s, d), v = _mm512_unpackhi_pd(s, d);
      const __m512d sum = md.reduce(_mm512_add_pd(u, v));
      const __m512d difference = md.reduce(_mm512_sub_pd(u, v));
      store(x + i, lowhalves(sum, difference));
      store(x + i + 8, highhalves(sum, difference));
    }
  }

  // The inverse of diflastfour (inverse table).
  template <class M>
  static void ditfirstfour(uint64_t* x, uint64_t n, const double* table, vec w4, const M& md) {
    const __m512d t8 = load(table + 8), t4 = twice(table + 4);
    for (uint64_t i = 0; i < n; i += 16) {
      const __m512d x0 = load(x + i), x1 = load(x + i + 8);
      // Spans 1 and 2 of each eight: the halves take the four-lane kernel's h = 0 and h = 1.
      const __m512d a = lowhalves(x0, x1), b = highhalves(x0, x1);
      const __m512d p = md.reduce(_mm512_add_pd(a, b)), q = md.reduce(_mm512_sub_pd(a, b));
      const __m512d s = _mm512_unpacklo_pd(p, q), d = _mm512_unpackhi_pd(p, q);
      const __m512d t = md.mulmod(d, w4);
      const __m512d lo = _mm512_add_pd(s, t), hi = _mm512_sub_pd(s, t);
      // (r0 r2) and (r1 r3).
      const __m512d even = lowpairs(lo, hi), odd = highpairs(lo, hi);
      // Span 4: (r0, r1), (r2, r3).
      const __m512d a02 = md.reduce(even), b02 = md.mulmod(odd, t4);
      const __m512d sum = _mm512_add_pd(a02, b02), difference = _mm512_sub_pd(a02, b02);
      // (u0 u1) and (u2 u3).
      const __m512d u01 = md.reduce(lowhalves(sum, difference));
      const __m512d u23 = md.mulmod(highhalves(sum, difference), t8);
      // Span 8.
      store(x + i, _mm512_add_pd(u01, u23));
      store(x + i + 8, _mm512_sub_pd(u01, u23));
    }
  }
};

using lanes = doublelanes<eightlanes>;

// x normalized into [0, p), for |x| < p.
[[gnu::always_inline]] inline __m512d nonnegative(__m512d x, const lanes& md) {
  return _mm512_mask_add_pd(x, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ), x, md.p);
}

} // namespace

void avx512doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                  uint64_t count, int prime, uint64_t n) {
  producttransform<eightlanes>(data, src, offset, count, prime, n);
}

void avx512doubleresiduetransform(uint64_t* data, int prime, uint64_t n) {
  residuetransform<eightlanes>(data, prime, n);
}

void avx512doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n) {
  inverseproducttransform<eightlanes>(data, prime, n);
}

void avx512doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                              int prime, int32_t mode) {
  multiplyinto<eightlanes>(acc, x, y, n, prime, mode);
}

namespace {

// The columns of lanes, as doubletocolumns.
void columnwords(uint64_t* r0, uint64_t* r1, uint64_t* r2, uint64_t n, bool signedsum,
                 __mmask8 active) {
  const lanes m0 = lanesof<eightlanes>(0), m1 = lanesof<eightlanes>(1), m2 = lanesof<eightlanes>(2);
  const __m512d ninv0 = _mm512_set1_pd(signedresidue(inverseoflength(n, 0), PRIMES[0]));
  const __m512d ninv1 = _mm512_set1_pd(signedresidue(inverseoflength(n, 1), PRIMES[1]));
  const __m512d ninv2 = _mm512_set1_pd(signedresidue(inverseoflength(n, 2), PRIMES[2]));
  const __m512d inv0mod1 = _mm512_set1_pd(signedresidue(INV0MOD1, PRIMES[1]));
  const __m512d p0mod2 = _mm512_set1_pd(signedresidue(P0MOD2, PRIMES[2]));
  const __m512d inv01mod2 = _mm512_set1_pd(signedresidue(INV01MOD2, PRIMES[2]));
  // The residues with 1/n, in [0, p).
  const __m512d x0 = nonnegative(m0.mulmod(_mm512_maskz_loadu_pd(active, r0), ninv0), m0);
  const __m512d x1 = nonnegative(m1.mulmod(_mm512_maskz_loadu_pd(active, r1), ninv1), m1);
  const __m512d x2 = nonnegative(m2.mulmod(_mm512_maskz_loadu_pd(active, r2), ninv2), m2);
  // v1 = (x1 - x0) / p0 mod p1, then v2 = (x2 - x0 - p0 v1) / (p0 p1) mod p2.
  const __m512d v1 = nonnegative(m1.mulmod(_mm512_sub_pd(x1, x0), inv0mod1), m1);
  const __m512d w = _mm512_add_pd(x0, m2.mulmod(v1, p0mod2));
  const __m512d v2 = nonnegative(m2.mulmod(_mm512_sub_pd(x2, w), inv01mod2), m2);
  const __m512i d0 = _mm512_cvttpd_epu64(x0), d1 = _mm512_cvttpd_epu64(v1);
  const __m512i d2 = _mm512_cvttpd_epu64(v2);
  // c = d0 + p0 d1 + p01 d2 in radix R = 2^52, p01 = p0 p1 = a1 R + a0 (a1 < 2^48): the digit
  // sums t0 = d0 + lo(p0 d1) + lo(a0 d2) < 2^54, t1 = hi(p0 d1) + hi(a0 d2) + lo(a1 d2) < 2^54
  // and t2 = hi(a1 d2) < 2^46, with lo and hi the halves of a 104-bit product.
  constexpr uint64_t DIGIT = (uint64_t{1} << 52) - 1;
  static_assert(P01 >> 52 < uint64_t{1} << 48 && PRIMES[0] < uint64_t{1} << 52);
  const __m512i p0 = _mm512_set1_epi64(static_cast<int64_t>(PRIMES[0]));
  const __m512i a0 = _mm512_set1_epi64(static_cast<int64_t>(P01 & DIGIT));
  const __m512i a1 = _mm512_set1_epi64(static_cast<int64_t>(P01 >> 52));
  __m512i t0 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(d0, p0, d1), a0, d2);
  __m512i t1 = _mm512_madd52hi_epu64(_mm512_setzero_si512(), p0, d1);
  t1 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(t1, a0, d2), a1, d2);
  __m512i t2 = _mm512_madd52hi_epu64(_mm512_setzero_si512(), a1, d2);
  if (signedsum) {
    // Lexicographically above floor(Q / 2) = (h0, h1, h2): c - Q, its digits Q's in radix R
    // taken off (t0 and t1 may go below zero; the carries below are signed).
    const __m512d h0 = _mm512_set1_pd(static_cast<double>(HALF.h0));
    const __m512d h1 = _mm512_set1_pd(static_cast<double>(HALF.h1));
    const __m512d h2 = _mm512_set1_pd(static_cast<double>(HALF.h2));
    const __mmask8 negative =
        _mm512_cmp_pd_mask(v2, h2, _CMP_GT_OQ) |
        (_mm512_cmp_pd_mask(v2, h2, _CMP_EQ_OQ) &
         (_mm512_cmp_pd_mask(v1, h1, _CMP_GT_OQ) |
          (_mm512_cmp_pd_mask(v1, h1, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(x0, h0, _CMP_GT_OQ))));
    constexpr uint128 qlow = static_cast<uint128>(QWORDS[1]) << 64 | QWORDS[0];
    t0 = _mm512_mask_sub_epi64(t0, negative, t0,
                               _mm512_set1_epi64(static_cast<int64_t>(QWORDS[0] & DIGIT)));
    t1 = _mm512_mask_sub_epi64(t1, negative, t1,
                               _mm512_set1_epi64(static_cast<int64_t>((qlow >> 52) & DIGIT)));
    t2 = _mm512_mask_sub_epi64(
        t2, negative, t2,
        _mm512_set1_epi64(static_cast<int64_t>(qlow >> 104 | uint128{QWORDS[2]} << 24)));
  }
  // The digits e0, e1 below R and the top t2 (signed), then the three words.
  const __m512i digit = _mm512_set1_epi64(static_cast<int64_t>(DIGIT));
  t1 = _mm512_add_epi64(t1, _mm512_srai_epi64(t0, 52));
  const __m512i e0 = _mm512_and_si512(t0, digit);
  t2 = _mm512_add_epi64(t2, _mm512_srai_epi64(t1, 52));
  const __m512i e1 = _mm512_and_si512(t1, digit);
  _mm512_mask_storeu_epi64(r0, active, _mm512_or_si512(e0, _mm512_slli_epi64(e1, 52)));
  _mm512_mask_storeu_epi64(r1, active,
                           _mm512_or_si512(_mm512_srli_epi64(e1, 12), _mm512_slli_epi64(t2, 40)));
  _mm512_mask_storeu_epi64(r2, active, _mm512_srai_epi64(t2, 24));
}

} // namespace

void avx512doubletocolumns(uint64_t* r0, uint64_t* r1, uint64_t* r2, uint64_t count, uint64_t n,
                           bool signedsum) {
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) columnwords(r0 + i, r1 + i, r2 + i, n, signedsum, 0xFF);
  if (i < count) columnwords(r0 + i, r1 + i, r2 + i, n, signedsum, firstlanes(count - i));
}

} // namespace vastreal_internal
