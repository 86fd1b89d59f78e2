// The four-lane (AVX2 and FMA) double-precision transforms: the lane type of the kernels of
// doublekernels.h with its lane moves for the last four stages, the twiddle tables that both
// widths read, and the column values (compiled for AVX2 and FMA; the start-up check is in
// doubletransform.cpp). Why every result is exact is told in doublekernels.h.
//
// Twiddle tables, kept for the run in the twiddle cache: each power of w_2m for the spans m up to
// FULLSPAN (2 FULLSPAN words per prime and direction), and of the radix-3 roots for thirds up to
// FULLTHIRD; longer spans and thirds take w^j = high[j / LOWCOUNT] low[j % LOWCOUNT], one more
// product per four butterflies from two short tables, so that the tables stay a few megabytes
// however long the transforms.
//
// The column values come back as their words from the mixed radix of the three primes (or the
// four): a column below Q = p0 p1 p2 (for a signed sum within +-(Q - 1) / 2) comes back exactly
// from its three residues.
#include "convolution/doubletransformavx2.h"

#include "config/threadpool.h"
#include "convolution/doubleprimes.h"
#include "convolution/modint.h"
#include "convolution/modvector.h"
#include "convolution/twiddlecache.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The code below is compiled for AVX2 and FMA; the headers above are not.
#pragma GCC target("avx2,fma")

#include "convolution/doublekernels.h"

namespace vastreal_internal {

namespace {

using namespace doubleprime;
using namespace doublekernel;

// The lanes of the kernels: four doubles in an AVX2 register.
struct fourlanes {
  using vec = __m256d;
  static constexpr uint64_t LANES = 4;

  [[gnu::always_inline]] static vec set1(double x) { return _mm256_set1_pd(x); }
  [[gnu::always_inline]] static vec zero() { return _mm256_setzero_pd(); }
  [[gnu::always_inline]] static vec load(const uint64_t* x) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(x));
  }
  [[gnu::always_inline]] static vec load(const double* x) { return _mm256_loadu_pd(x); }
  [[gnu::always_inline]] static void store(uint64_t* x, vec v) {
    _mm256_storeu_pd(reinterpret_cast<double*>(x), v);
  }
  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  [[gnu::always_inline]] static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  [[gnu::always_inline]] static vec fmsub(vec a, vec b, vec c) { return _mm256_fmsub_pd(a, b, c); }
  [[gnu::always_inline]] static vec fnmadd(vec a, vec b, vec c) {
    return _mm256_fnmadd_pd(a, b, c);
  }
  [[gnu::always_inline]] static vec roundnear(vec x) {
    return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  [[gnu::always_inline]] static vec alternate(double a, double b) {
    return _mm256_setr_pd(a, b, a, b);
  }

  // The first count < 4 words (through a vector of their own), the other lanes zero.
  static vec loadfirst(const uint64_t* x, uint64_t count) {
    alignas(32) uint64_t w[LANES] = {};
    std::memcpy(w, x, count * sizeof(uint64_t));
    return load(w);
  }
  static void storefirst(uint64_t* x, vec v, uint64_t count) {
    alignas(32) uint64_t w[LANES];
    store(w, v);
    std::memcpy(x, w, count * sizeof(uint64_t));
  }

  // Four words as exact doubles below 2^32: the word's bits under those of 2^52, less 2^52.
  [[gnu::always_inline]] static vec low32todouble(__m256i w) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000ll);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, magic)), _mm256_set1_pd(0x1p52));
  }

  // The upper and lower 32 bits of four words, as exact doubles.
  [[gnu::always_inline]] static void halves(const uint64_t* x, vec& h, vec& l) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    h = low32todouble(_mm256_srli_epi64(w, 32));
    l = low32todouble(_mm256_and_si256(w, _mm256_set1_epi64x(0xFFFFFFFFll)));
  }
  static void halvesfirst(const uint64_t* x, uint64_t count, vec& h, vec& l) {
    alignas(32) uint64_t w[LANES] = {};
    std::memcpy(w, x, count * sizeof(uint64_t));
    halves(w, h, l);
  }

  // The last four stages (spans 8, 4, 2, 1) on each 16 words, in registers; table as spantable,
  // w4 = [1, w_4, 1, w_4]. The results of spans 2 and 1 stay in the order the registers leave
  // them: [s0 s2 | s4 s6] and [s1 s3 | s5 s7] of each eight.
  template <class M>
  static void diflastfour(uint64_t* x, uint64_t n, const double* table, vec w4, const M& md) {
    const __m256d t8a = load(table + 8), t8b = load(table + 12), t4 = load(table + 4);
    for (uint64_t i = 0; i < n; i += 16) {
      __m256d v0 = load(x + i), v1 = load(x + i + 4), v2 = load(x + i + 8), v3 = load(x + i + 12);
      // Span 8: (v0, v2), (v1, v3).
      const __m256d a0 = md.reduce(_mm256_add_pd(v0, v2)),
                    a2 = md.mulmod(_mm256_sub_pd(v0, v2), t8a);
      const __m256d a1 = md.reduce(_mm256_add_pd(v1, v3)),
                    a3 = md.mulmod(_mm256_sub_pd(v1, v3), t8b);
      // Span 4: (a0, a1), (a2, a3).
      v0 = md.reduce(_mm256_add_pd(a0, a1));
      v1 = md.mulmod(_mm256_sub_pd(a0, a1), t4);
      v2 = md.reduce(_mm256_add_pd(a2, a3));
      v3 = md.mulmod(_mm256_sub_pd(a2, a3), t4);
      // Spans 2 and 1 on (v0, v1) and (v2, v3), as diflasttwo.
      for (int h = 0; h < 2; ++h) {
        const __m256d a = h ? v2 : v0, b = h ? v3 : v1;
        const __m256d lo = _mm256_permute2f128_pd(a, b, 0x20),
                      hi = _mm256_permute2f128_pd(a, b, 0x31);
        const __m256d s = md.reduce(_mm256_add_pd(lo, hi));
        const __m256d d = md.mulmod(_mm256_sub_pd(lo, hi), w4);
        const __m256d u = _mm256_unpacklo_pd(s, d), v = _mm256_unpackhi_pd(s, d);
        store(x + i + 8 * h, md.reduce(_mm256_add_pd(u, v)));
        store(x + i + 8 * h + 4, md.reduce(_mm256_sub_pd(u, v)));
      }
    }
  }

  // The inverse of diflastfour (inverse table).
  template <class M>
  static void ditfirstfour(uint64_t* x, uint64_t n, const double* table, vec w4, const M& md) {
    const __m256d t8a = load(table + 8), t8b = load(table + 12), t4 = load(table + 4);
    for (uint64_t i = 0; i < n; i += 16) {
      __m256d r[4];
      for (int h = 0; h < 2; ++h) {
        const __m256d a = load(x + i + 8 * h), b = load(x + i + 8 * h + 4);
        const __m256d p = md.reduce(_mm256_add_pd(a, b)), q = md.reduce(_mm256_sub_pd(a, b));
        const __m256d s = _mm256_unpacklo_pd(p, q), d = _mm256_unpackhi_pd(p, q);
        const __m256d t = md.mulmod(d, w4);
        const __m256d lo = _mm256_add_pd(s, t), hi = _mm256_sub_pd(s, t);
        r[2 * h] = _mm256_permute2f128_pd(lo, hi, 0x20);
        r[2 * h + 1] = _mm256_permute2f128_pd(lo, hi, 0x31);
      }
      // Span 4: (r0, r1), (r2, r3).
      const __m256d a0 = md.reduce(r[0]), b0 = md.mulmod(r[1], t4);
      const __m256d a2 = md.reduce(r[2]), b2 = md.mulmod(r[3], t4);
      const __m256d u0 = md.reduce(_mm256_add_pd(a0, b0)), u1 = md.reduce(_mm256_sub_pd(a0, b0));
      const __m256d u2 = md.mulmod(_mm256_add_pd(a2, b2), t8a);
      const __m256d u3 = md.mulmod(_mm256_sub_pd(a2, b2), t8b);
      // Span 8: (u0, u2), (u1, u3).
      store(x + i, _mm256_add_pd(u0, u2));
      store(x + i + 8, _mm256_sub_pd(u0, u2));
      store(x + i + 4, _mm256_add_pd(u1, u3));
      store(x + i + 12, _mm256_sub_pd(u1, u3));
    }
  }
};

using lanes = doublelanes<fourlanes>;

// count powers u^j (j < count, a multiple of 8) at out, as two vectors of running products by
// u^8 (each reduced, so within p / 2).
void powers(double* out, uint64_t u, uint64_t count, int k) {
  const uint64_t p = PRIMES[k];
  const lanes md = lanesof<fourlanes>(k);
  alignas(32) double start[8];
  for (uint64_t j = 0; j < 8; ++j) start[j] = signedresidue(powmodc(u, j, p), p);
  __m256d x = _mm256_load_pd(start), y = _mm256_load_pd(start + 4);
  const __m256d step = _mm256_set1_pd(signedresidue(powmodc(u, 8, p), p));
  for (uint64_t j = 0; j < count; j += 8) {
    _mm256_storeu_pd(out + j, x);
    _mm256_storeu_pd(out + j + 4, y);
    x = md.reduce(md.mulmod(x, step));
    y = md.reduce(md.mulmod(y, step));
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
  const lanes md = lanesof<fourlanes>(k);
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
      const __m256d a = fourlanes::load(t.data() + m / 2 + j);
      const __m256d b = md.reduce(md.mulmod(a, w));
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

doubleprime::twiddles doubleprime::thirdtwiddles(int k, bool inverse, uint64_t third, bool second) {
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

void avx2doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                uint64_t count, int prime, uint64_t n) {
  producttransform<fourlanes>(data, src, offset, count, prime, n);
}

void avx2doubleresiduetransform(uint64_t* data, int prime, uint64_t n) {
  residuetransform<fourlanes>(data, prime, n);
}

void avx2doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n) {
  inverseproducttransform<fourlanes>(data, prime, n);
}

void avx2doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                            int prime, int32_t mode) {
  multiplyinto<fourlanes>(acc, x, y, n, prime, mode);
}

namespace {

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
  const lanes m0 = lanesof<fourlanes>(0), m1 = lanesof<fourlanes>(1), m2 = lanesof<fourlanes>(2),
              m3 = lanesof<fourlanes>(3);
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
    const __m256d x0 = nonnegative(m0.mulmod(fourlanes::load(r0 + i), ninv0), m0);
    const __m256d x1 = nonnegative(m1.mulmod(fourlanes::load(r1 + i), ninv1), m1);
    const __m256d x2 = nonnegative(m2.mulmod(fourlanes::load(r2 + i), ninv2), m2);
    // v1 = (x1 - x0) / p0 mod p1, then v2 = (x2 - x0 - p0 v1) / (p0 p1) mod p2.
    const __m256d v1 = nonnegative(m1.mulmod(_mm256_sub_pd(x1, x0), inv0mod1), m1);
    const __m256d w = _mm256_add_pd(x0, m2.mulmod(v1, p0mod2));
    const __m256d v2 = nonnegative(m2.mulmod(_mm256_sub_pd(x2, w), inv01mod2), m2);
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
      const __m256d x3 = nonnegative(m3.mulmod(fourlanes::load(r3 + i), ninv3), m3);
      const __m256d w3 = m3.reduce(
          _mm256_add_pd(_mm256_add_pd(x0, m3.mulmod(v1, p0mod3)), m3.mulmod(v2, p01mod3)));
      v3 = nonnegative(m3.mulmod(_mm256_sub_pd(x3, w3), inv012mod3), m3);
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

void avx2doubletocolumns(uint64_t* const r[NDOUBLEPRIMES], int primes, uint64_t count, uint64_t n,
                         bool signedsum) {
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
