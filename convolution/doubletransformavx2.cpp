// The kernels of the transforms modulo three primes p = c 3 2^25 + 1 just below 2^50 in AVX2
// double lanes (compiled for AVX2 and FMA; the start-up check is in doubletransform.cpp).
//
// Why every result is exact, at every length. Each double holds an integer; u = p 2^-52 < 1/4.
//  1. A sum or difference of integers is exact while below 2^53. mulmod(a, b), |a b| < 2^103:
//     h = fl(a b) is an integer, l = a b - h exactly (fma), q = round(fl(h fl(1/p))) with
//     |q - h / p| <= 1/2 + |h / p| 2^-52 (two roundings of 2^-53), so r = h - q p is an integer
//     below p / 2 + |h| 2^-52 < 2^52, exact in the fma, and r + l is exact: the result is
//     a b - q p, congruent to a b, within p / 2 + 1.5 |a b| 2^-52. For |a| <= A p, |b| <= B p
//     that is (1/2 + 3 A B u / 2) p <= (1/2 + 3 A B / 8) p. reduce(x), |x| < 4 p, is x - q p
//     exactly, within p / 2 + 1 (the centred residue).
//  2. The tables: full tables and the radix-3 constants are reduced (|w| <= p / 2 + 1); a
//     twiddle from two short tables is their product, within (1/2 + 3/32) p < 0.6 p. The
//     residues of the operands' words are within p / 2 + 2^33.
//  3. Each step maps values within 2 p to values within 2 p (A below in units of p): a forward
//     stage reduces its sums and multiplies its differences (<= 2 A) by a twiddle, giving
//     1/2 + 0.45 A, at most 1.4 and from the operands' residues on at most 0.91 (its fixed
//     point); the last four stages reduce both outputs (1/2); a pointwise product of those is
//     within 0.6 (0.64 for products of products), an accumulated sum reduced. The inverse's
//     first four stages give at most 1.23; its later stages take their inputs through reduce or
//     a product by a twiddle and give 1 + 0.225 A, at most 1.3 (their fixed point 1.29); the
//     radix-3 steps reduce their outputs. The column step's products with 1/n and Garner's
//     constants stay below p, so one conditional p puts them in [0, p).
//  So every operand of a product is below 4 p and 0.6 p (|a b| < 2^102) and every sum below
//  2^52: 1 holds in every step, and no bound depends on the number of stages. Twiddles are
//  exact residues made by the same products, so a transform of length n gives the exact
//  residues of the cyclic convolution, n times each column, at any n whose roots the primes
//  have: 2^k and 3 2^k up to 3 2^25 (DOUBLEMAXLENGTH). A column below Q = p0 p1 p2 (for a
//  signed sum within +-(Q - 1) / 2) then comes back exactly from its three residues.
//
// Forward: radix-2 decimation in frequency (twiddles w_2m^j of the stage of span m), two stages
// per pass, with a radix-3 pass first on lengths 3 2^k; the last four stages in registers,
// sixteen words at a time, leaving their results in an order of their own. The inverse undoes
// each step in reverse order, so that a product of two forward transforms goes back to natural
// order, n times the cyclic convolution. Long transforms split by their first stages and
// recurse, so that the stages of a block run within the cache. The column values come back as
// their words from the mixed radix of the three primes.
//
// Twiddle tables, kept for the run in the twiddle cache: each power of w_2m for the spans m up to
// FULLSPAN (2 FULLSPAN words per prime and direction), and of the radix-3 roots for thirds up to
// FULLTHIRD; longer spans and thirds take w^j = high[j / LOWCOUNT] low[j % LOWCOUNT], one more
// product per four butterflies from two short tables, so that the tables stay a few megabytes
// however long the transforms.
#include "convolution/doubletransformavx2.h"

#include "convolution/doubleprimes.h"
#include "convolution/modint.h"
#include "convolution/modvector.h"
#include "convolution/twiddlecache.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vastreal_internal {

// The code below is compiled for AVX2 and FMA; the shared headers above are not.
#pragma GCC target("avx2,fma")

namespace {

using namespace doubleprime;

struct lanes {
  __m256d p, pinv;
};

lanes lanesof(int k) {
  const double p = static_cast<double>(PRIMES[k]);
  return {_mm256_set1_pd(p), _mm256_set1_pd(1 / p)};
}

[[gnu::always_inline]] inline __m256d load(const uint64_t* x) {
  return _mm256_loadu_pd(reinterpret_cast<const double*>(x));
}
[[gnu::always_inline]] inline __m256d load(const double* x) {
  return _mm256_loadu_pd(x);
}
[[gnu::always_inline]] inline void store(uint64_t* x, __m256d v) {
  _mm256_storeu_pd(reinterpret_cast<double*>(x), v);
}

[[gnu::always_inline]] inline __m256d roundnear(__m256d x) {
  return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// a b modulo p, within p / 2 + 1.5 |a b| 2^-52.
[[gnu::always_inline]] inline __m256d mulmod(__m256d a, __m256d b, const lanes& m) {
  const __m256d h = _mm256_mul_pd(a, b);
  const __m256d l = _mm256_fmsub_pd(a, b, h);
  const __m256d q = roundnear(_mm256_mul_pd(h, m.pinv));
  return _mm256_add_pd(_mm256_fnmadd_pd(q, m.p, h), l);
}

// x modulo p within p / 2 (and a rounding unit), for |x| < 2^52.
[[gnu::always_inline]] inline __m256d reduce(__m256d x, const lanes& m) {
  return _mm256_fnmadd_pd(roundnear(_mm256_mul_pd(x, m.pinv)), m.p, x);
}

// count powers u^j (j < count, a multiple of 8) at out, as two vectors of running products by
// u^8 (each reduced, so within p / 2).
void powers(double* out, uint64_t u, uint64_t count, int k) {
  const uint64_t p = PRIMES[k];
  const lanes& md = lanesof(k);
  alignas(32) double start[8];
  for (uint64_t j = 0; j < 8; ++j) start[j] = signedresidue(powmodc(u, j, p), p);
  __m256d x = _mm256_load_pd(start), y = _mm256_load_pd(start + 4);
  const __m256d step = _mm256_set1_pd(signedresidue(powmodc(u, 8, p), p));
  for (uint64_t j = 0; j < count; j += 8) {
    _mm256_storeu_pd(out + j, x);
    _mm256_storeu_pd(out + j + 4, y);
    x = reduce(mulmod(x, step, md), md);
    y = reduce(mulmod(y, step, md), md);
  }
}

// The key of a table of prime k in the twiddle cache: of direction inverse, kind and length;
// part 1 for the second of two tables of one kind and length (the powers of w^2 of a third).
twiddlekey keyof(int k, bool inverse, twiddlekind kind, uint64_t length, int8_t part = 0) {
  return {PRIMES[k], 0, length, 1, kind, static_cast<int8_t>(inverse ? 0 : 1), part};
}

// Two short tables of u = root() of order 2 count or 3 count: low[i] = u^i (i < LOWCOUNT),
// high[i] = u^(i LOWCOUNT) (i < count / LOWCOUNT), at least 8 words each. (The root is found
// only when a table is made.)
template <class Root>
twiddles shorttables(Root root, uint64_t count, int k, const twiddlekey& high,
                     const twiddlekey& low) {
  const std::vector<double>& lowvalues = doubletwiddles(low, [&](std::vector<double>& t) {
    t.resize(LOWCOUNT);
    powers(t.data(), root(), LOWCOUNT, k);
  });
  const std::vector<double>& highvalues = doubletwiddles(high, [&](std::vector<double>& t) {
    t.resize(std::max<uint64_t>(count / LOWCOUNT, 8));
    powers(t.data(), powmodc(root(), LOWCOUNT, PRIMES[k]), t.size(), k);
  });
  return {nullptr, highvalues.data(), lowvalues.data()};
}

} // namespace

// The full table of prime k up to span n / 2: w_2m^(2j) = w_m^j from the level below,
// w_2m^(2j+1) = w_m^j w_2m, four at a time; table[m + j] = w_2m^j (j < m). It grows as longer
// spans are asked for: a longer table starts from a copy of the longest one made so far and is
// published beside it.
const double* doubleprime::spantable(int k, bool inverse, uint64_t n) {
  const twiddlekey key = keyof(k, inverse, twiddlekind::doublespans, 0);
  if (const twiddletable<double>* made = findtwiddles<double>(key, n)) return made->values.data();
  std::vector<double> t;
  if (const twiddletable<double>* shorter = findtwiddles<double>(key)) t = shorter->values;
  const uint64_t p = PRIMES[k];
  const lanes& md = lanesof(k);
  const uint64_t from = t.empty() ? 1 : t.size();
  t.resize(n);
  for (uint64_t m = from; m < n; m *= 2) {
    if (m < 8) {
      // t[0] is not used; t[1] = 1, t[2..3] = 1, w_4, t[4..7] the powers of w_8.
      for (uint64_t j = 0; j < m; ++j)
        t[m + j] = signedresidue(powmodc(rootof(k, 2 * m, inverse), j, p), p);
      continue;
    }
    const __m256d w = _mm256_set1_pd(signedresidue(rootof(k, 2 * m, inverse), p));
    for (uint64_t j = 0; j < m / 2; j += 4) {
      const __m256d a = load(t.data() + m / 2 + j);
      const __m256d b = reduce(mulmod(a, w, md), md);
      const __m256d lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);
      _mm256_storeu_pd(t.data() + m + 2 * j, _mm256_permute2f128_pd(lo, hi, 0x20));
      _mm256_storeu_pd(t.data() + m + 2 * j + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
  }
  return publishtwiddles<double>(key, std::move(t)).values.data();
}

doubleprime::twiddles doubleprime::spantwiddles(int k, bool inverse, uint64_t m,
                                               const double* full) {
  if (m <= FULLSPAN) return {full + m, nullptr, nullptr};
  return shorttables([&] { return rootof(k, 2 * m, inverse); }, m, k,
                     keyof(k, inverse, twiddlekind::doublespanhigh, m),
                     keyof(k, inverse, twiddlekind::doublespanlow, m));
}

doubleprime::twiddles doubleprime::thirdtwiddles(int k, bool inverse, uint64_t third,
                                                bool second) {
  const uint64_t p = PRIMES[k];
  if (third <= FULLTHIRD) {
    const std::vector<double>& t = doubletwiddles(
        keyof(k, inverse, twiddlekind::doublethird, third), [&](std::vector<double>& v) {
          const uint64_t w = rootof(k, 3 * third, inverse);
          v.resize(2 * third);
          powers(v.data(), w, third, k);
          powers(v.data() + third, mulmodc(w, w, p), third, k);
        });
    return {t.data() + (second ? third : 0), nullptr, nullptr};
  }
  const int8_t part = second ? 1 : 0;
  const auto root = [&] {
    const uint64_t w = rootof(k, 3 * third, inverse);
    return second ? mulmodc(w, w, p) : w;
  };
  return shorttables(root, third, k, keyof(k, inverse, twiddlekind::doublethirdhigh, third, part),
                     keyof(k, inverse, twiddlekind::doublethirdlow, third, part));
}

namespace {

// f(j, t) for j < count in steps of four, t the twiddles u^j .. u^(j+3).
template <class F>
[[gnu::always_inline]] inline void eachtwiddle(const twiddles& tw, uint64_t count, const lanes& md,
                                               F f) {
  // (Local copies: the stores of f could otherwise alias them.)
  const double *full = tw.full, *high = tw.high, *low = tw.low;
  if (full) {
    for (uint64_t j = 0; j < count; j += 4) f(j, load(full + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const __m256d a = _mm256_set1_pd(high[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += 4) f(h + i, mulmod(a, load(low + i), md));
  }
}

// f(j, t1, t2) likewise for two rows of one length, both full or both short.
template <class F>
[[gnu::always_inline]] inline void eachtwiddlepair(const twiddles& r1, const twiddles& r2,
                                                   uint64_t count, const lanes& md, F f) {
  const double *full1 = r1.full, *full2 = r2.full, *high1 = r1.high, *high2 = r2.high;
  const double *low1 = r1.low, *low2 = r2.low;
  if (full1) {
    for (uint64_t j = 0; j < count; j += 4) f(j, load(full1 + j), load(full2 + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const __m256d a1 = _mm256_set1_pd(high1[h / LOWCOUNT]);
    const __m256d a2 = _mm256_set1_pd(high2[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += 4)
      f(h + i, mulmod(a1, load(low1 + i), md), mulmod(a2, load(low2 + i), md));
  }
}

// One forward stage of span m >= 4 on the block at x: (a, b) -> (a + b, (a - b) w^j).
void difstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, __m256d w) {
    const __m256d a = load(x + j), b = load(y + j);
    store(x + j, reduce(_mm256_add_pd(a, b), md));
    store(y + j, mulmod(_mm256_sub_pd(a, b), w, md));
  });
}

// difstage when the upper half is zero: (a, 0) -> (a, a w^j).
void difstagezero(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md,
              [&](uint64_t j, __m256d w) { store(y + j, mulmod(load(x + j), w, md)); });
}

// The inverse of difstage: (a, b) -> (a + b w^-j, a - b w^-j).
void ditstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw, const lanes& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, __m256d w) {
    const __m256d a = reduce(load(x + j), md);
    const __m256d t = mulmod(load(y + j), w, md);
    store(x + j, _mm256_add_pd(a, t));
    store(y + j, _mm256_sub_pd(a, t));
  });
}

// Two stages in one pass on the block of 4m words at x (full tables): spans 2m then m, as
// difstage gives them. t2 = w_4m^j (j < 2m), t1 = w_2m^j (j < m).
void difstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1, const lanes& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += 4) {
    const __m256d a = load(x + j), b = load(x1 + j), c = load(x2 + j), d = load(x3 + j);
    const __m256d s0 = reduce(_mm256_add_pd(a, c), md);
    const __m256d s1 = reduce(_mm256_add_pd(b, d), md);
    const __m256d d0 = mulmod(_mm256_sub_pd(a, c), load(t2 + j), md);
    const __m256d d1 = mulmod(_mm256_sub_pd(b, d), load(t2 + m + j), md);
    const __m256d w = load(t1 + j);
    store(x + j, reduce(_mm256_add_pd(s0, s1), md));
    store(x1 + j, mulmod(_mm256_sub_pd(s0, s1), w, md));
    store(x2 + j, reduce(_mm256_add_pd(d0, d1), md));
    store(x3 + j, mulmod(_mm256_sub_pd(d0, d1), w, md));
  }
}

// The inverse of difstagepair (inverse tables): spans m then 2m.
void ditstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1, const lanes& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += 4) {
    const __m256d w = load(t1 + j);
    const __m256d a = reduce(load(x + j), md), c = reduce(load(x2 + j), md);
    const __m256d tb = mulmod(load(x1 + j), w, md), td = mulmod(load(x3 + j), w, md);
    const __m256d s0 = reduce(_mm256_add_pd(a, tb), md), s1 = _mm256_sub_pd(a, tb);
    const __m256d u = mulmod(_mm256_add_pd(c, td), load(t2 + j), md);
    const __m256d v = mulmod(_mm256_sub_pd(c, td), load(t2 + m + j), md);
    store(x + j, _mm256_add_pd(s0, u));
    store(x2 + j, _mm256_sub_pd(s0, u));
    const __m256d s1r = reduce(s1, md);
    store(x1 + j, _mm256_add_pd(s1r, v));
    store(x3 + j, _mm256_sub_pd(s1r, v));
  }
}

// The last four stages (spans 8, 4, 2, 1) on each 16 words, in registers; table as spantable,
// w4 = [1, w_4, 1, w_4]. The results of spans 2 and 1 stay in the order the registers leave
// them: [s0 s2 | s4 s6] and [s1 s3 | s5 s7] of each eight.
void diflastfour(uint64_t* x, uint64_t n, const double* table, __m256d w4, const lanes& md) {
  const __m256d t8a = load(table + 8), t8b = load(table + 12), t4 = load(table + 4);
  for (uint64_t i = 0; i < n; i += 16) {
    __m256d v0 = load(x + i), v1 = load(x + i + 4), v2 = load(x + i + 8), v3 = load(x + i + 12);
    // Span 8: (v0, v2), (v1, v3).
    const __m256d a0 = reduce(_mm256_add_pd(v0, v2), md),
                  a2 = mulmod(_mm256_sub_pd(v0, v2), t8a, md);
    const __m256d a1 = reduce(_mm256_add_pd(v1, v3), md),
                  a3 = mulmod(_mm256_sub_pd(v1, v3), t8b, md);
    // Span 4: (a0, a1), (a2, a3).
    v0 = reduce(_mm256_add_pd(a0, a1), md);
    v1 = mulmod(_mm256_sub_pd(a0, a1), t4, md);
    v2 = reduce(_mm256_add_pd(a2, a3), md);
    v3 = mulmod(_mm256_sub_pd(a2, a3), t4, md);
    // Spans 2 and 1 on (v0, v1) and (v2, v3), as diflasttwo.
    for (int h = 0; h < 2; ++h) {
      const __m256d a = h ? v2 : v0, b = h ? v3 : v1;
      const __m256d lo = _mm256_permute2f128_pd(a, b, 0x20),
                    hi = _mm256_permute2f128_pd(a, b, 0x31);
      const __m256d s = reduce(_mm256_add_pd(lo, hi), md);
      const __m256d d = mulmod(_mm256_sub_pd(lo, hi), w4, md);
      const __m256d u = _mm256_unpacklo_pd(s, d), v = _mm256_unpackhi_pd(s, d);
      store(x + i + 8 * h, reduce(_mm256_add_pd(u, v), md));
      store(x + i + 8 * h + 4, reduce(_mm256_sub_pd(u, v), md));
    }
  }
}

// The inverse of diflastfour (inverse table).
void ditfirstfour(uint64_t* x, uint64_t n, const double* table, __m256d w4, const lanes& md) {
  const __m256d t8a = load(table + 8), t8b = load(table + 12), t4 = load(table + 4);
  for (uint64_t i = 0; i < n; i += 16) {
    __m256d r[4];
    for (int h = 0; h < 2; ++h) {
      const __m256d a = load(x + i + 8 * h), b = load(x + i + 8 * h + 4);
      const __m256d p = reduce(_mm256_add_pd(a, b), md), q = reduce(_mm256_sub_pd(a, b), md);
      const __m256d s = _mm256_unpacklo_pd(p, q), d = _mm256_unpackhi_pd(p, q);
      const __m256d t = mulmod(d, w4, md);
      const __m256d lo = _mm256_add_pd(s, t), hi = _mm256_sub_pd(s, t);
      r[2 * h] = _mm256_permute2f128_pd(lo, hi, 0x20);
      r[2 * h + 1] = _mm256_permute2f128_pd(lo, hi, 0x31);
    }
    // Span 4: (r0, r1), (r2, r3).
    const __m256d a0 = reduce(r[0], md), b0 = mulmod(r[1], t4, md);
    const __m256d a2 = reduce(r[2], md), b2 = mulmod(r[3], t4, md);
    const __m256d u0 = reduce(_mm256_add_pd(a0, b0), md), u1 = reduce(_mm256_sub_pd(a0, b0), md);
    const __m256d u2 = mulmod(_mm256_add_pd(a2, b2), t8a, md);
    const __m256d u3 = mulmod(_mm256_sub_pd(a2, b2), t8b, md);
    // Span 8: (u0, u2), (u1, u3).
    store(x + i, _mm256_add_pd(u0, u2));
    store(x + i + 8, _mm256_sub_pd(u0, u2));
    store(x + i + 4, _mm256_add_pd(u1, u3));
    store(x + i + 12, _mm256_sub_pd(u1, u3));
  }
}

// Blocks up to this many words run all their stages in turn; longer ones split by one stage.
constexpr uint64_t STAGEBLOCK = 4096;

// A power-of-two transform of prime k in one direction: its full table and its stages.
struct radix2plan {
  int k;
  bool inverse;
  const double* full;
  lanes md;
  __m256d w4; // [1, w_4, 1, w_4]

  radix2plan(int k, bool inverse, uint64_t n)
      : k(k), inverse(inverse), full(spantable(k, inverse, std::min(n, 2 * FULLSPAN))),
        md(lanesof(k)), w4(_mm256_setr_pd(full[2], full[3], full[2], full[3])) {}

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
  const __m256d o = _mm256_set1_pd(omega);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, __m256d w1, __m256d w2) {
    const __m256d a = load(x + j), b = load(y + j);
    const __m256d c = zero ? _mm256_setzero_pd() : load(z + j);
    const __m256d d = mulmod(_mm256_sub_pd(b, c), o, md);
    store(x + j, reduce(_mm256_add_pd(_mm256_add_pd(a, b), c), md));
    store(y + j, mulmod(_mm256_add_pd(_mm256_sub_pd(a, c), d), w1, md));
    store(z + j, mulmod(_mm256_sub_pd(_mm256_sub_pd(a, b), d), w2, md));
  });
}

// Its inverse (times 3), from the inverse twiddles and nu = omega^-1.
void radix3inverse(uint64_t* x, uint64_t p, uint64_t count, const twiddles& t1, const twiddles& t2,
                   double nu, const lanes& md) {
  const __m256d o = _mm256_set1_pd(nu);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, __m256d w1, __m256d w2) {
    const __m256d a = reduce(load(x + j), md);
    const __m256d b = mulmod(load(y + j), w1, md);
    const __m256d c = mulmod(load(z + j), w2, md);
    const __m256d d = mulmod(_mm256_sub_pd(b, c), o, md);
    store(x + j, reduce(_mm256_add_pd(_mm256_add_pd(a, b), c), md));
    store(y + j, reduce(_mm256_add_pd(_mm256_sub_pd(a, c), d), md));
    store(z + j, reduce(_mm256_sub_pd(_mm256_sub_pd(a, b), d), md));
  });
}

// Four words as exact doubles below 2^32: the word's bits under those of 2^52, less 2^52.
[[gnu::always_inline]] inline __m256d low32todouble(__m256i w) {
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000ll);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, magic)), _mm256_set1_pd(0x1p52));
}

// Residues of four words w = h 2^32 + l: h (2^32 mod p) + l, within p / 2 + 2^33.
[[gnu::always_inline]] inline __m256d residues(__m256i w, __m256d shift32, const lanes& md) {
  const __m256d h = low32todouble(_mm256_srli_epi64(w, 32));
  const __m256d l = low32todouble(_mm256_and_si256(w, _mm256_set1_epi64x(0xFFFFFFFFll)));
  return _mm256_add_pd(mulmod(h, shift32, md), l);
}

// Non-negative doubles below 2^52 (exact integers) as words.
[[gnu::always_inline]] inline __m256i towords(__m256d x) {
  const __m256d shifted = _mm256_add_pd(x, _mm256_set1_pd(0x1p52));
  return _mm256_and_si256(_mm256_castpd_si256(shifted), _mm256_set1_epi64x((1ll << 52) - 1));
}

// x normalized into [0, p), for |x| < p.
[[gnu::always_inline]] inline __m256d nonnegative(__m256d x, const lanes& md) {
  const __m256d negative = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
  return _mm256_add_pd(x, _mm256_and_pd(negative, md.p));
}

// Lanes where a < b as unsigned words: all ones.
[[gnu::always_inline]] inline __m256i below(__m256i a, __m256i b) {
  return vectorform<32>::below(a, b);
}

// The words of a d (a below 2^64, d below 2^50): hi 2^64 + lo.
[[gnu::always_inline]] inline void times(uint64_t a, __m256i d, __m256i& hi, __m256i& lo) {
  vectorform<32>::product(_mm256_set1_epi64x(static_cast<int64_t>(a)), d, hi, lo);
}

} // namespace

void avx2doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                uint64_t count, int prime, uint64_t n) {
  const lanes& md = lanesof(prime);
  const uint64_t p = PRIMES[prime];
  const __m256d shift32 = _mm256_set1_pd(signedresidue(SHIFT32[prime], p));
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  // Only the words up to the operand's end need placing where the first step knows the rest
  // is zero: the upper half of a power of two, the last third of 3 2^k.
  const uint64_t end = offset + count;
  const uint64_t limit = power ? (end <= n / 2 ? n / 2 : n) : (end <= 2 * part ? 2 * part : n);
  const uint32_t share = poolthreads();
  std::memset(data, 0, offset * sizeof(uint64_t));
  stageblocks(limit - end, share, [&](uint64_t j, uint64_t length) {
    std::memset(data + end + j, 0, length * sizeof(uint64_t));
  });
  // In blocks of words: the whole vectors of the operand, then the rest through a vector of its
  // own (in place, src = data + offset: each vector is read before it is written).
  stageblocks(count, share, [&](uint64_t j, uint64_t length) {
    const uint64_t* from = src + j;
    uint64_t* to = data + offset + j;
    uint64_t i = 0;
    for (; i + 4 <= length; i += 4) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
      store(to + i, residues(w, shift32, md));
    }
    if (i < length) {
      alignas(32) uint64_t w[4] = {0, 0, 0, 0};
      alignas(32) double r[4];
      std::memcpy(w, from + i, (length - i) * sizeof(uint64_t));
      _mm256_store_pd(
          r, residues(_mm256_load_si256(reinterpret_cast<const __m256i*>(w)), shift32, md));
      std::memcpy(to + i, r, (length - i) * sizeof(double));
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

void avx2doubleresiduetransform(uint64_t* data, int prime, uint64_t n) {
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

void avx2doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n) {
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

void avx2doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                            int prime, int32_t mode) {
  const lanes md = lanesof(prime);
  auto four = [&](uint64_t* a, const uint64_t* u, const uint64_t* v) {
    const __m256d p = mulmod(load(u), load(v), md);
    if (mode == 0)
      store(a, p);
    else
      store(a, reduce(mode > 0 ? _mm256_add_pd(load(a), p) : _mm256_sub_pd(load(a), p), md));
  };
  const uint64_t whole = n & ~uint64_t{3};
  for (uint64_t i = 0; i < whole; i += 4) four(acc + i, x + i, y + i);
  if (whole < n) {
    // The last words through vectors of their own (zeros are residues too).
    alignas(32) uint64_t a[4] = {}, u[4] = {}, v[4] = {};
    const uint64_t rest = n - whole;
    std::memcpy(a, acc + whole, rest * sizeof(uint64_t));
    std::memcpy(u, x + whole, rest * sizeof(uint64_t));
    std::memcpy(v, y + whole, rest * sizeof(uint64_t));
    four(a, u, v);
    std::memcpy(acc + whole, a, rest * sizeof(uint64_t));
  }
}

namespace {

// Lanes where a > b (h, the digit of floor(Q / 2)), and where a = b, for doubles.
[[gnu::always_inline]] inline __m256d above(__m256d a, __m256d h) {
  return _mm256_cmp_pd(a, h, _CMP_GT_OQ);
}
[[gnu::always_inline]] inline __m256d equal(__m256d a, __m256d h) {
  return _mm256_cmp_pd(a, h, _CMP_EQ_OQ);
}

// The columns of the first three primes, or (FOUR) of all four: c = x0 + p0 v1 + p0 p1 v2
// (+ p0 p1 p2 v3) modulo 2^192, and for a signed sum c - Q where the mixed-radix digits lie
// above those of floor(Q / 2).
template <bool FOUR>
void columnwords(uint64_t* r0, uint64_t* r1, uint64_t* r2, uint64_t* r3, uint64_t count, uint64_t n,
                 bool signedsum) {
  const lanes m0 = lanesof(0), m1 = lanesof(1), m2 = lanesof(2), m3 = lanesof(3);
  const __m256d ninv0 = _mm256_set1_pd(signedresidue(inverseoflength(n, 0), PRIMES[0]));
  const __m256d ninv1 = _mm256_set1_pd(signedresidue(inverseoflength(n, 1), PRIMES[1]));
  const __m256d ninv2 = _mm256_set1_pd(signedresidue(inverseoflength(n, 2), PRIMES[2]));
  const __m256d inv0mod1 = _mm256_set1_pd(signedresidue(INV0MOD1, PRIMES[1]));
  const __m256d p0mod2 = _mm256_set1_pd(signedresidue(P0MOD2, PRIMES[2]));
  const __m256d inv01mod2 = _mm256_set1_pd(signedresidue(INV01MOD2, PRIMES[2]));
  const __m256d ninv3 = _mm256_set1_pd(signedresidue(inverseoflength(n, 3), PRIMES[3]));
  const __m256d p0mod3 = _mm256_set1_pd(signedresidue(P0MOD3, PRIMES[3]));
  const __m256d p01mod3 = _mm256_set1_pd(signedresidue(P01MOD3, PRIMES[3]));
  const __m256d inv012mod3 = _mm256_set1_pd(signedresidue(INV012MOD3, PRIMES[3]));
  const __m256d h0 = _mm256_set1_pd(static_cast<double>(FOUR ? HALF4[0] : HALF.h0));
  const __m256d h1 = _mm256_set1_pd(static_cast<double>(FOUR ? HALF4[1] : HALF.h1));
  const __m256d h2 = _mm256_set1_pd(static_cast<double>(FOUR ? HALF4[2] : HALF.h2));
  const __m256d h3 = _mm256_set1_pd(static_cast<double>(HALF4[3]));
  const uint64_t* q = FOUR ? Q4WORDS.w : QWORDS;
  const __m256i q0 = _mm256_set1_epi64x(static_cast<int64_t>(q[0]));
  const __m256i q1 = _mm256_set1_epi64x(static_cast<int64_t>(q[1]));
  const __m256i q2 = _mm256_set1_epi64x(static_cast<int64_t>(q[2]));
  for (uint64_t i = 0; i < count; i += 4) {
    // The residues with 1/n, in [0, p).
    const __m256d x0 = nonnegative(mulmod(load(r0 + i), ninv0, m0), m0);
    const __m256d x1 = nonnegative(mulmod(load(r1 + i), ninv1, m1), m1);
    const __m256d x2 = nonnegative(mulmod(load(r2 + i), ninv2, m2), m2);
    // v1 = (x1 - x0) / p0 mod p1, then v2 = (x2 - x0 - p0 v1) / (p0 p1) mod p2.
    const __m256d v1 = nonnegative(mulmod(_mm256_sub_pd(x1, x0), inv0mod1, m1), m1);
    const __m256d w = _mm256_add_pd(x0, mulmod(v1, p0mod2, m2));
    const __m256d v2 = nonnegative(mulmod(_mm256_sub_pd(x2, w), inv01mod2, m2), m2);
    const __m256i d0 = towords(x0), d1 = towords(v1), d2 = towords(v2);
    // c = d0 + p0 d1 + p0 p1 d2: p0 d1 < 2^100, (p0 p1 mod 2^64) d2 < 2^114 and
    // (p0 p1 >> 64) d2 < 2^86, so that no sum of the two low words wraps twice.
    __m256i a1, b1, a2, b2, a3, b3;
    times(PRIMES[0], d1, a1, b1);
    times(static_cast<uint64_t>(P01), d2, a2, b2);
    times(static_cast<uint64_t>(P01 >> 64), d2, a3, b3);
    __m256i c0 = _mm256_add_epi64(b1, b2);
    __m256i k = below(c0, b1); // all ones on a carry, -1
    const __m256i c0d = _mm256_add_epi64(c0, d0);
    k = _mm256_add_epi64(k, below(c0d, c0));
    c0 = c0d;
    // c1 = a1 + a2 + b3 - k (a1 + a2 < 2^51, so only the last sum may carry), c2 = a3 + carry.
    const __m256i s1 = _mm256_sub_epi64(_mm256_add_epi64(a1, a2), k);
    __m256i c1 = _mm256_add_epi64(s1, b3);
    __m256i c2 = _mm256_sub_epi64(a3, below(c1, b3));
    __m256d v3 = _mm256_setzero_pd();
    if constexpr (FOUR) {
      // v3 = (x3 - x0 - p0 v1 - p0 p1 v2) / (p0 p1 p2) mod p3 (the sum reduced first: below
      // 2.4 p3), then c += Q v3 modulo 2^192: Q's low words times v3 and the low word of its top
      // word's product.
      const __m256d x3 = nonnegative(mulmod(load(r3 + i), ninv3, m3), m3);
      const __m256d w3 = reduce(
          _mm256_add_pd(_mm256_add_pd(x0, mulmod(v1, p0mod3, m3)), mulmod(v2, p01mod3, m3)), m3);
      v3 = nonnegative(mulmod(_mm256_sub_pd(x3, w3), inv012mod3, m3), m3);
      const __m256i d3 = towords(v3);
      __m256i a4, b4, a5, b5, a6, b6;
      times(QWORDS[0], d3, a4, b4);
      times(QWORDS[1], d3, a5, b5);
      times(QWORDS[2], d3, a6, b6);
      c0 = _mm256_add_epi64(c0, b4);
      const __m256i k0 = below(c0, b4);
      __m256i t1 = _mm256_add_epi64(c1, a4);
      const __m256i k1 = below(t1, a4);
      const __m256i t2 = _mm256_add_epi64(t1, b5);
      const __m256i k2 = below(t2, b5);
      t1 = _mm256_sub_epi64(t2, k0);
      const __m256i k3 = below(t1, t2);
      c1 = t1;
      c2 = _mm256_sub_epi64(_mm256_add_epi64(c2, _mm256_add_epi64(a5, b6)),
                            _mm256_add_epi64(_mm256_add_epi64(k1, k2), k3));
    }
    if (signedsum) {
      // Lexicographically above floor(Q / 2) = (h0, h1, h2[, h3]): c - Q modulo 2^192.
      __m256d over = _mm256_or_pd(
          above(v2, h2),
          _mm256_and_pd(equal(v2, h2),
                        _mm256_or_pd(above(v1, h1), _mm256_and_pd(equal(v1, h1), above(x0, h0)))));
      if constexpr (FOUR) over = _mm256_or_pd(above(v3, h3), _mm256_and_pd(equal(v3, h3), over));
      const __m256i negative = _mm256_castpd_si256(over);
      const __m256i e0 = _mm256_and_si256(negative, q0), e1 = _mm256_and_si256(negative, q1);
      const __m256i e2 = _mm256_and_si256(negative, q2);
      const __m256i borrow0 = below(c0, e0);
      c0 = _mm256_sub_epi64(c0, e0);
      const __m256i t1 = _mm256_sub_epi64(c1, e1);
      const __m256i borrow1 = _mm256_or_si256(
          below(c1, e1), _mm256_and_si256(borrow0, _mm256_cmpeq_epi64(t1, _mm256_setzero_si256())));
      c1 = _mm256_add_epi64(t1, borrow0);
      c2 = _mm256_add_epi64(_mm256_sub_epi64(c2, e2), borrow1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0 + i), c0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r1 + i), c1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r2 + i), c2);
  }
}

} // namespace

void avx2doubletocolumns(uint64_t* const r[NDOUBLEPRIMES], int primes, uint64_t count,
                         uint64_t n, bool signedsum) {
  const auto words = primes == 4 ? columnwords<true> : columnwords<false>;
  const uint64_t whole = count & ~uint64_t{3};
  words(r[0], r[1], r[2], r[3], whole, n, signedsum);
  if (whole < count) {
    alignas(32) uint64_t x[NDOUBLEPRIMES][4] = {};
    const uint64_t rest = count - whole;
    for (int k = 0; k < primes; ++k) std::memcpy(x[k], r[k] + whole, rest * sizeof(uint64_t));
    words(x[0], x[1], x[2], x[3], 4, n, signedsum);
    for (int k = 0; k < 3; ++k) std::memcpy(r[k] + whole, x[k], rest * sizeof(uint64_t));
  }
}

} // namespace vastreal_internal
