// The kernels of the transforms modulo the three double-precision primes in the eight lanes of
// AVX-512 registers (compiled for AVX-512F, DQ, IFMA and FMA; the start-up check is in
// radix2.cpp, next to the AVX2 one).
//
// Every lane takes the operations that the four-lane kernels of doubletransformavx2.cpp take
// on the same word, in the same order: the same product modulo p (h = fl(a b), l = a b - h by
// one fma, q = round(h / p), r = h - q p + l), the same reductions, the same stages and the same
// order of the words within a transform. Their bounds (within 2p between steps) are those given
// there, and the words they leave are the same bit for bit; only the way the words are moved
// between the lanes differs (the last four stages of each sixteen words take two permutes more
// per step where the lanes hold eight words). The twiddles come from the tables of
// doubletransformavx2.h.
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

#include "convolution/doubleprimes.h"
#include "convolution/doubletransformavx2.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace vastreal_internal {

// The code below is compiled for AVX-512 (F, DQ, IFMA) and FMA; the shared headers above are not.
#pragma GCC target("avx512f,avx512dq,avx512ifma,fma")

namespace {

using namespace doubleprime;

struct lanes {
  __m512d p, pinv;
};

lanes lanesof(int k) {
  const double p = static_cast<double>(PRIMES[k]);
  return {_mm512_set1_pd(p), _mm512_set1_pd(1 / p)};
}

[[gnu::always_inline]] inline __m512d load(const uint64_t* x) {
  return _mm512_loadu_pd(reinterpret_cast<const double*>(x));
}
[[gnu::always_inline]] inline __m512d load(const double* x) {
  return _mm512_loadu_pd(x);
}
[[gnu::always_inline]] inline void store(uint64_t* x, __m512d v) {
  _mm512_storeu_pd(reinterpret_cast<double*>(x), v);
}
// Four doubles broadcast to both halves.
[[gnu::always_inline]] inline __m512d twice(const double* x) {
  return _mm512_broadcast_f64x4(_mm256_loadu_pd(x));
}

[[gnu::always_inline]] inline __m512d roundnear(__m512d x) {
  return _mm512_roundscale_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// a b modulo p, within p / 2 + 1.5 |a b| 2^-52.
[[gnu::always_inline]] inline __m512d mulmod(__m512d a, __m512d b, const lanes& m) {
  const __m512d h = _mm512_mul_pd(a, b);
  const __m512d l = _mm512_fmsub_pd(a, b, h);
  const __m512d q = roundnear(_mm512_mul_pd(h, m.pinv));
  return _mm512_add_pd(_mm512_fnmadd_pd(q, m.p, h), l);
}

// x modulo p within p / 2 (and a rounding unit), for |x| < 2^52.
[[gnu::always_inline]] inline __m512d reduce(__m512d x, const lanes& m) {
  return _mm512_fnmadd_pd(roundnear(_mm512_mul_pd(x, m.pinv)), m.p, x);
}

// The lanes of two vectors in pairs: (a0 a1 b0 b1 a4 a5 b4 b5) and (a2 a3 b2 b3 a6 a7 b6 b7),
// what a 128-bit permute of each half of four lanes gives there.
[[gnu::always_inline]] inline __m512d lowpairs(__m512d a, __m512d b) {
  return _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), b);
}
[[gnu::always_inline]] inline __m512d highpairs(__m512d a, __m512d b) {
  return _mm512_permutex2var_pd(a, _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15), b);
}
// (a0..a3 b0..b3) and (a4..a7 b4..b7).
[[gnu::always_inline]] inline __m512d lowhalves(__m512d a, __m512d b) {
  return _mm512_shuffle_f64x2(a, b, 0x44);
}
[[gnu::always_inline]] inline __m512d highhalves(__m512d a, __m512d b) {
  return _mm512_shuffle_f64x2(a, b, 0xEE);
}

// f(j, t) for j < count in steps of eight, t the twiddles u^j .. u^(j+7).
template <class F>
[[gnu::always_inline]] inline void eachtwiddle(const twiddles& tw, uint64_t count, const lanes& md,
                                               F f) {
  // (Local copies: the stores of f could otherwise alias them.)
  const double *full = tw.full, *high = tw.high, *low = tw.low;
  if (full) {
    for (uint64_t j = 0; j < count; j += 8) f(j, load(full + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const __m512d a = _mm512_set1_pd(high[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += 8) f(h + i, mulmod(a, load(low + i), md));
  }
}

// f(j, t1, t2) likewise for two rows of one length, both full or both short.
template <class F>
[[gnu::always_inline]] inline void eachtwiddlepair(const twiddles& r1, const twiddles& r2,
                                                   uint64_t count, const lanes& md, F f) {
  const double *full1 = r1.full, *full2 = r2.full, *high1 = r1.high, *high2 = r2.high;
  const double *low1 = r1.low, *low2 = r2.low;
  if (full1) {
    for (uint64_t j = 0; j < count; j += 8) f(j, load(full1 + j), load(full2 + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const __m512d a1 = _mm512_set1_pd(high1[h / LOWCOUNT]);
    const __m512d a2 = _mm512_set1_pd(high2[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += 8)
      f(h + i, mulmod(a1, load(low1 + i), md), mulmod(a2, load(low2 + i), md));
  }
}

// One forward stage of span m (a multiple of 8) on the block at x: (a, b) -> (a + b, (a - b) w^j).
void difstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, __m512d w) {
    const __m512d a = load(x + j), b = load(y + j);
    store(x + j, reduce(_mm512_add_pd(a, b), md));
    store(y + j, mulmod(_mm512_sub_pd(a, b), w, md));
  });
}

// difstage when the upper half is zero: (a, 0) -> (a, a w^j).
void difstagezero(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md,
              [&](uint64_t j, __m512d w) { store(y + j, mulmod(load(x + j), w, md)); });
}

// The inverse of difstage: (a, b) -> (a + b w^-j, a - b w^-j).
void ditstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, __m512d w) {
    const __m512d a = reduce(load(x + j), md);
    const __m512d t = mulmod(load(y + j), w, md);
    store(x + j, _mm512_add_pd(a, t));
    store(y + j, _mm512_sub_pd(a, t));
  });
}

// Two stages in one pass on the block of 4m words at x (full tables, m a multiple of 8): spans
// 2m then m. t2 = w_4m^j (j < 2m), t1 = w_2m^j (j < m).
void difstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1, const lanes& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += 8) {
    const __m512d a = load(x + j), b = load(x1 + j), c = load(x2 + j), d = load(x3 + j);
    const __m512d s0 = reduce(_mm512_add_pd(a, c), md);
    const __m512d s1 = reduce(_mm512_add_pd(b, d), md);
    const __m512d d0 = mulmod(_mm512_sub_pd(a, c), load(t2 + j), md);
    const __m512d d1 = mulmod(_mm512_sub_pd(b, d), load(t2 + m + j), md);
    const __m512d w = load(t1 + j);
    store(x + j, reduce(_mm512_add_pd(s0, s1), md));
    store(x1 + j, mulmod(_mm512_sub_pd(s0, s1), w, md));
    store(x2 + j, reduce(_mm512_add_pd(d0, d1), md));
    store(x3 + j, mulmod(_mm512_sub_pd(d0, d1), w, md));
  }
}

// The inverse of difstagepair (inverse tables): spans m then 2m.
void ditstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1, const lanes& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += 8) {
    const __m512d w = load(t1 + j);
    const __m512d a = reduce(load(x + j), md), c = reduce(load(x2 + j), md);
    const __m512d tb = mulmod(load(x1 + j), w, md), td = mulmod(load(x3 + j), w, md);
    const __m512d s0 = reduce(_mm512_add_pd(a, tb), md), s1 = _mm512_sub_pd(a, tb);
    const __m512d u = mulmod(_mm512_add_pd(c, td), load(t2 + j), md);
    const __m512d v = mulmod(_mm512_sub_pd(c, td), load(t2 + m + j), md);
    store(x + j, _mm512_add_pd(s0, u));
    store(x2 + j, _mm512_sub_pd(s0, u));
    const __m512d s1r = reduce(s1, md);
    store(x1 + j, _mm512_add_pd(s1r, v));
    store(x3 + j, _mm512_sub_pd(s1r, v));
  }
}

// The last four stages (spans 8, 4, 2, 1) on each 16 words, in registers, leaving the order of
// the four-lane kernel: within each eight, [s0 s2 | s4 s6] then [s1 s3 | s5 s7]. The two halves
// of a register hold the four-lane kernel's v0 and v2 (then v1 and v3) from span 4 on.
void diflastfour(uint64_t* x, uint64_t n, const double* table, __m512d w4, const lanes& md) {
  const __m512d t8 = load(table + 8), t4 = twice(table + 4);
  for (uint64_t i = 0; i < n; i += 16) {
    const __m512d v01 = load(x + i), v23 = load(x + i + 8);
    // Span 8: (a0 a1) and (a2 a3).
    const __m512d a01 = reduce(_mm512_add_pd(v01, v23), md);
    const __m512d a23 = mulmod(_mm512_sub_pd(v01, v23), t8, md);
    // Span 4 on (a0, a1) and (a2, a3): (v0 v2) and (v1 v3).
    const __m512d l = lowhalves(a01, a23), h = highhalves(a01, a23);
    const __m512d v02 = reduce(_mm512_add_pd(l, h), md);
    const __m512d v13 = mulmod(_mm512_sub_pd(l, h), t4, md);
    // Spans 2 and 1 on (v0, v1) and (v2, v3).
    const __m512d lo = lowpairs(v02, v13), hi = highpairs(v02, v13);
    const __m512d s = reduce(_mm512_add_pd(lo, hi), md);
    const __m512d d = mulmod(_mm512_sub_pd(lo, hi), w4, md);
    const __m512d u = _mm512_unpacklo_pd(s, d), v = _mm512_unpackhi_pd(s, d);
    const __m512d sum = reduce(_mm512_add_pd(u, v), md);
    const __m512d difference = reduce(_mm512_sub_pd(u, v), md);
    store(x + i, lowhalves(sum, difference));
    store(x + i + 8, highhalves(sum, difference));
  }
}

// The inverse of diflastfour (inverse table).
void ditfirstfour(uint64_t* x, uint64_t n, const double* table, __m512d w4, const lanes& md) {
  const __m512d t8 = load(table + 8), t4 = twice(table + 4);
  for (uint64_t i = 0; i < n; i += 16) {
    const __m512d x0 = load(x + i), x1 = load(x + i + 8);
    // Spans 1 and 2 of each eight: the halves take the four-lane kernel's h = 0 and h = 1.
    const __m512d a = lowhalves(x0, x1), b = highhalves(x0, x1);
    const __m512d p = reduce(_mm512_add_pd(a, b), md), q = reduce(_mm512_sub_pd(a, b), md);
    const __m512d s = _mm512_unpacklo_pd(p, q), d = _mm512_unpackhi_pd(p, q);
    const __m512d t = mulmod(d, w4, md);
    const __m512d lo = _mm512_add_pd(s, t), hi = _mm512_sub_pd(s, t);
    // (r0 r2) and (r1 r3).
    const __m512d even = lowpairs(lo, hi), odd = highpairs(lo, hi);
    // Span 4: (r0, r1), (r2, r3).
    const __m512d a02 = reduce(even, md), b02 = mulmod(odd, t4, md);
    const __m512d sum = _mm512_add_pd(a02, b02), difference = _mm512_sub_pd(a02, b02);
    // (u0 u1) and (u2 u3).
    const __m512d u01 = reduce(lowhalves(sum, difference), md);
    const __m512d u23 = mulmod(highhalves(sum, difference), t8, md);
    // Span 8.
    store(x + i, _mm512_add_pd(u01, u23));
    store(x + i + 8, _mm512_sub_pd(u01, u23));
  }
}

// Blocks up to this many words run all their stages in turn; longer ones split by one stage.
constexpr uint64_t STAGEBLOCK = 4096;

// A power-of-two transform of prime k in one direction: its full table and its stages, in the
// order of the four-lane kernel.
struct radix2plan {
  int k;
  bool inverse;
  const double* full;
  lanes md;
  __m512d w4; // [1, w_4, 1, w_4, ...]

  radix2plan(int k, bool inverse, uint64_t n)
      : k(k), inverse(inverse), full(spantable(k, inverse, std::min(n, 2 * FULLSPAN))),
        md(lanesof(k)),
        w4(_mm512_setr_pd(full[2], full[3], full[2], full[3], full[2], full[3], full[2], full[3])) {
  }

  twiddles span(uint64_t m) const { return spantwiddles(k, inverse, m, full); }

  // kernel (difstage, difstagezero or ditstage) over the stage of span m at x, in blocks of
  // butterflies on up to share threads.
  template <class K>
  void stage(K kernel, uint64_t* x, uint64_t m, const twiddles& tw, uint32_t share) const {
    stageblocks(m, share, [&](uint64_t j, uint64_t count) {
      kernel(x + j, m, count, twiddlesfrom(tw, j), md);
    });
  }

  // first: with the stage of span n / 2; without it when that stage is done already.
  // requires n >= 16.
  // share: the threads its stages may use.
  void dif(uint64_t* x, uint64_t n, bool first, uint32_t share) const {
    if (n > STAGEBLOCK) {
      if (first && n / 2 <= FULLSPAN) {
        difstagepair(x, n / 4, full + n / 2, full + n / 4, md);
        eachpart(4, n / 4, share, [&](int q, uint32_t s) { dif(x + q * (n / 4), n / 4, true, s); });
        return;
      }
      if (first) stage(difstage, x, n / 2, span(n / 2), share);
      eachpart(2, n / 2, share, [&](int q, uint32_t s) { dif(x + q * (n / 2), n / 2, true, s); });
      return;
    }
    // Spans down to 16 two at a time (one alone where their count is odd), then the last four.
    uint64_t m = first ? n / 2 : n / 4;
    if (m >= 16 && (std::countr_zero(m) - 4) % 2 == 0) {
      for (uint64_t b = 0; b < n; b += 2 * m) difstage(x + b, m, m, span(m), md);
      m /= 2;
    }
    for (; m >= 32; m /= 4)
      for (uint64_t b = 0; b < n; b += 2 * m)
        difstagepair(x + b, m / 2, full + m, full + m / 2, md);
    diflastfour(x, n, full, w4, md);
  }

  void dit(uint64_t* x, uint64_t n, uint32_t share) const {
    if (n > STAGEBLOCK) {
      if (n / 2 <= FULLSPAN) {
        eachpart(4, n / 4, share, [&](int q, uint32_t s) { dit(x + q * (n / 4), n / 4, s); });
        ditstagepair(x, n / 4, full + n / 2, full + n / 4, md);
        return;
      }
      eachpart(2, n / 2, share, [&](int q, uint32_t s) { dit(x + q * (n / 2), n / 2, s); });
      stage(ditstage, x, n / 2, span(n / 2), share);
      return;
    }
    ditfirstfour(x, n, full, w4, md);
    uint64_t m = 16;
    for (; 4 * m <= n; m *= 4)
      for (uint64_t b = 0; b < n; b += 4 * m) ditstagepair(x + b, m, full + 2 * m, full + m, md);
    if (m < n)
      for (uint64_t b = 0; b < n; b += 2 * m) ditstage(x + b, m, m, span(m), md);
  }
};

// The radix-3 pass of length 3p: (a, b, c) -> (a + b + c, (a - c + d) w^j, (a - b - d) w^2j)
// with d = (b - c) omega, omega = w^p of order 3 (omega^2 = -1 - omega). zero: c = 0.
void radix3forward(uint64_t* x, uint64_t p, uint64_t count, const twiddles& t1, const twiddles& t2,
                   double omega, bool zero, const lanes& md) {
  const __m512d o = _mm512_set1_pd(omega);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, __m512d w1, __m512d w2) {
    const __m512d a = load(x + j), b = load(y + j);
    const __m512d c = zero ? _mm512_setzero_pd() : load(z + j);
    const __m512d d = mulmod(_mm512_sub_pd(b, c), o, md);
    store(x + j, reduce(_mm512_add_pd(_mm512_add_pd(a, b), c), md));
    store(y + j, mulmod(_mm512_add_pd(_mm512_sub_pd(a, c), d), w1, md));
    store(z + j, mulmod(_mm512_sub_pd(_mm512_sub_pd(a, b), d), w2, md));
  });
}

// Its inverse (times 3), from the inverse twiddles and nu = omega^-1.
void radix3inverse(uint64_t* x, uint64_t p, uint64_t count, const twiddles& t1, const twiddles& t2,
                   double nu, const lanes& md) {
  const __m512d o = _mm512_set1_pd(nu);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, __m512d w1, __m512d w2) {
    const __m512d a = reduce(load(x + j), md);
    const __m512d b = mulmod(load(y + j), w1, md);
    const __m512d c = mulmod(load(z + j), w2, md);
    const __m512d d = mulmod(_mm512_sub_pd(b, c), o, md);
    store(x + j, reduce(_mm512_add_pd(_mm512_add_pd(a, b), c), md));
    store(y + j, reduce(_mm512_add_pd(_mm512_sub_pd(a, c), d), md));
    store(z + j, reduce(_mm512_sub_pd(_mm512_sub_pd(a, b), d), md));
  });
}

// Eight words as exact doubles below 2^32: the word's bits under those of 2^52, less 2^52 (the
// four-lane kernel's conversion, so that a zero word gives the same zero).
[[gnu::always_inline]] inline __m512d low32todouble(__m512i w) {
  const __m512i magic = _mm512_set1_epi64(0x4330000000000000ll);
  return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(w, magic)), _mm512_set1_pd(0x1p52));
}

// Residues of eight words w = h 2^32 + l: h (2^32 mod p) + l, within p / 2 + 2^33.
[[gnu::always_inline]] inline __m512d residues(__m512i w, __m512d shift32, const lanes& md) {
  const __m512d h = low32todouble(_mm512_srli_epi64(w, 32));
  const __m512d l = low32todouble(_mm512_and_si512(w, _mm512_set1_epi64(0xFFFFFFFFll)));
  return _mm512_add_pd(mulmod(h, shift32, md), l);
}

// x normalized into [0, p), for |x| < p.
[[gnu::always_inline]] inline __m512d nonnegative(__m512d x, const lanes& md) {
  return _mm512_mask_add_pd(x, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ), x, md.p);
}

// The mask of the lanes below n.
[[gnu::always_inline]] inline __mmask8 firstlanes(uint64_t n) {
  return static_cast<__mmask8>((1u << n) - 1);
}

} // namespace

void avx512doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                  uint64_t count, int prime, uint64_t n) {
  const lanes md = lanesof(prime);
  const uint64_t p = PRIMES[prime];
  const __m512d shift32 = _mm512_set1_pd(signedresidue(SHIFT32[prime], p));
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  // Only the words up to the operand's end need placing where the first step knows the rest
  // is zero: the upper half of a power of two, the last third of 3 2^k.
  const uint64_t end = offset + count;
  const uint64_t limit = power ? (end <= n / 2 ? n / 2 : n) : (end <= 2 * part ? 2 * part : n);
  const uint32_t share = poolthreads();
  std::fill(data, data + offset, 0);
  stageblocks(limit - end, share, [&](uint64_t j, uint64_t length) {
    std::fill(data + end + j, data + end + j + length, 0);
  });
  // In blocks of words: the whole vectors of the operand, then the rest in masked lanes (in
  // place, src = data + offset: each vector is read before it is written).
  stageblocks(count, share, [&](uint64_t j, uint64_t length) {
    const uint64_t* from = src + j;
    uint64_t* to = data + offset + j;
    uint64_t i = 0;
    for (; i + 8 <= length; i += 8)
      store(to + i, residues(_mm512_loadu_si512(from + i), shift32, md));
    if (i < length) {
      const __mmask8 rest = firstlanes(length - i);
      const __m512i w = _mm512_maskz_loadu_epi64(rest, from + i);
      _mm512_mask_storeu_pd(to + i, rest, residues(w, shift32, md));
    }
  });
  const radix2plan plan(prime, false, part);
  if (power) {
    if (limit < n) {
      plan.stage(difstagezero, data, n / 2, plan.span(n / 2), share);
      plan.dif(data, n, false, share);
    } else {
      plan.dif(data, n, true, share);
    }
    return;
  }
  const twiddles t1 = thirdtwiddles(prime, false, part, false);
  const twiddles t2 = thirdtwiddles(prime, false, part, true);
  const double omega = signedresidue(OMEGA[prime], p);
  stageblocks(part, share, [&](uint64_t j, uint64_t count) {
    radix3forward(data + j, part, count, twiddlesfrom(t1, j), twiddlesfrom(t2, j), omega, limit < n,
                  md);
  });
  eachpart(3, part, share, [&](int t, uint32_t s) { plan.dif(data + t * part, part, true, s); });
}

void avx512doubleresiduetransform(uint64_t* data, int prime, uint64_t n) {
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  const radix2plan plan(prime, false, part);
  const uint32_t share = poolthreads();
  if (power) {
    plan.dif(data, n, true, share);
    return;
  }
  const twiddles t1 = thirdtwiddles(prime, false, part, false);
  const twiddles t2 = thirdtwiddles(prime, false, part, true);
  const double omega = signedresidue(OMEGA[prime], PRIMES[prime]);
  stageblocks(part, share, [&](uint64_t j, uint64_t count) {
    radix3forward(data + j, part, count, twiddlesfrom(t1, j), twiddlesfrom(t2, j), omega, false,
                  plan.md);
  });
  eachpart(3, part, share, [&](int t, uint32_t s) { plan.dif(data + t * part, part, true, s); });
}

void avx512doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n) {
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  const radix2plan plan(prime, true, part);
  const uint32_t share = poolthreads();
  if (power) {
    plan.dit(data, n, share);
    return;
  }
  eachpart(3, part, share, [&](int t, uint32_t s) { plan.dit(data + t * part, part, s); });
  const twiddles t1 = thirdtwiddles(prime, true, part, false);
  const twiddles t2 = thirdtwiddles(prime, true, part, true);
  const double nu = signedresidue(NU[prime], PRIMES[prime]);
  stageblocks(part, share, [&](uint64_t j, uint64_t count) {
    radix3inverse(data + j, part, count, twiddlesfrom(t1, j), twiddlesfrom(t2, j), nu, plan.md);
  });
}

void avx512doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                              int prime, int32_t mode) {
  const lanes md = lanesof(prime);
  auto eight = [&](uint64_t* a, const uint64_t* u, const uint64_t* v, __mmask8 active) {
    const __m512d p =
        mulmod(_mm512_maskz_loadu_pd(active, u), _mm512_maskz_loadu_pd(active, v), md);
    if (mode == 0) {
      _mm512_mask_storeu_pd(a, active, p);
      return;
    }
    const __m512d s = _mm512_maskz_loadu_pd(active, a);
    _mm512_mask_storeu_pd(a, active,
                          reduce(mode > 0 ? _mm512_add_pd(s, p) : _mm512_sub_pd(s, p), md));
  };
  const uint64_t whole = n & ~uint64_t{7};
  for (uint64_t i = 0; i < whole; i += 8) eight(acc + i, x + i, y + i, 0xFF);
  if (whole < n) eight(acc + whole, x + whole, y + whole, firstlanes(n - whole));
}

namespace {

// The columns of lanes, as doubletocolumns.
void columnwords(uint64_t* r0, uint64_t* r1, uint64_t* r2, uint64_t n, bool signedsum,
                 __mmask8 active) {
  const lanes m0 = lanesof(0), m1 = lanesof(1), m2 = lanesof(2);
  const __m512d ninv0 = _mm512_set1_pd(signedresidue(inverseoflength(n, 0), PRIMES[0]));
  const __m512d ninv1 = _mm512_set1_pd(signedresidue(inverseoflength(n, 1), PRIMES[1]));
  const __m512d ninv2 = _mm512_set1_pd(signedresidue(inverseoflength(n, 2), PRIMES[2]));
  const __m512d inv0mod1 = _mm512_set1_pd(signedresidue(INV0MOD1, PRIMES[1]));
  const __m512d p0mod2 = _mm512_set1_pd(signedresidue(P0MOD2, PRIMES[2]));
  const __m512d inv01mod2 = _mm512_set1_pd(signedresidue(INV01MOD2, PRIMES[2]));
  // The residues with 1/n, in [0, p).
  const __m512d x0 = nonnegative(mulmod(_mm512_maskz_loadu_pd(active, r0), ninv0, m0), m0);
  const __m512d x1 = nonnegative(mulmod(_mm512_maskz_loadu_pd(active, r1), ninv1, m1), m1);
  const __m512d x2 = nonnegative(mulmod(_mm512_maskz_loadu_pd(active, r2), ninv2, m2), m2);
  // v1 = (x1 - x0) / p0 mod p1, then v2 = (x2 - x0 - p0 v1) / (p0 p1) mod p2.
  const __m512d v1 = nonnegative(mulmod(_mm512_sub_pd(x1, x0), inv0mod1, m1), m1);
  const __m512d w = _mm512_add_pd(x0, mulmod(v1, p0mod2, m2));
  const __m512d v2 = nonnegative(mulmod(_mm512_sub_pd(x2, w), inv01mod2, m2), m2);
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
