// Radix-2 butterfly stages on four adjacent pairs at once (AVX2); the word-for-word same
// results as the portable stages in radix2.cpp.
#include "convolution/avx2.h"
#include "convolution/modvector.h"

#include <algorithm>

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

// table[c*i], table[c*(i+1)], table[c*(i+2)], table[c*(i+3)].
template <class V>
[[gnu::always_inline]] inline __m256i twiddles(const modint* table, uint64_t c, uint64_t i) {
  if (c == 1) return V::load(table + i);
  if (c == 2) {
    const __m256i a = V::load(table + 2 * i), b = V::load(table + 2 * i + 4);
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
  }
  const modint* t = table + c * i;
  return _mm256_set_epi64x(static_cast<int64_t>(t[3 * c]), static_cast<int64_t>(t[2 * c]),
                           static_cast<int64_t>(t[c]), static_cast<int64_t>(t[0]));
}

// The twiddle factors of a stage, in the form its products take: PLAIN as they are (where each
// is used once, the stage of span n / 2), SCALE scaled by 2^64 on fetching (where each serves
// several blocks and the cost of scaling is spread over them), GIVEN fetched from a table that
// holds them scaled already.
enum class twiddleform { PLAIN, SCALE, GIVEN };

template <class V, twiddleform FORM> struct factors {
  static constexpr bool scaledproducts = FORM != twiddleform::PLAIN;
  [[gnu::always_inline]] static __m256i prepare(__m256i w) {
    if constexpr (FORM == twiddleform::SCALE) return V::scaled(w);
    return w;
  }
  [[gnu::always_inline]] static __m256i mul(__m256i a, __m256i w) {
    if constexpr (scaledproducts) return V::mulscaled(a, w);
    return V::mul(a, w);
  }
  [[gnu::always_inline]] static void mul2(__m256i a, __m256i w, __m256i c, __m256i v, __m256i& ra,
                                          __m256i& rc) {
    if constexpr (scaledproducts)
      V::mulscaled2(a, w, c, v, ra, rc);
    else
      V::mul2(a, w, c, v, ra, rc);
  }
};

// The forward butterfly on four pairs: (x, y) becomes (x + y, (x - y) * w).
template <class F, class V>
[[gnu::always_inline]] inline void difpairs(modint* x, modint* y, __m256i w) {
  __m256i s, d;
  V::addsub(V::load(x), V::load(y), s, d);
  V::store(x, s);
  V::store(y, F::mul(d, w));
}

// The inverse butterfly on four pairs: z = y * w, and (x, y) becomes (x + z, x - z).
template <class F, class V>
[[gnu::always_inline]] inline void ditpairs(modint* x, modint* y, __m256i w) {
  __m256i s, d;
  V::addsub(V::load(x), F::mul(V::load(y), w), s, d);
  V::store(x, s);
  V::store(y, d);
}

// Eight pairs, two independent products interleaved.
template <class F, class V>
[[gnu::always_inline]] inline void difpairs2(modint* x, modint* y, __m256i w0, __m256i w1) {
  __m256i s0, d0, s1, d1;
  V::addsub(V::load(x), V::load(y), s0, d0);
  V::addsub(V::load(x + 4), V::load(y + 4), s1, d1);
  V::store(x, s0);
  V::store(x + 4, s1);
  __m256i r0, r1;
  F::mul2(d0, w0, d1, w1, r0, r1);
  V::store(y, r0);
  V::store(y + 4, r1);
}

template <class F, class V>
[[gnu::always_inline]] inline void ditpairs2(modint* x, modint* y, __m256i w0, __m256i w1) {
  __m256i z0, z1;
  F::mul2(V::load(y), w0, V::load(y + 4), w1, z0, z1);
  __m256i s0, d0, s1, d1;
  V::addsub(V::load(x), z0, s0, d0);
  V::addsub(V::load(x + 4), z1, s1, d1);
  V::store(x, s0);
  V::store(x + 4, s1);
  V::store(y, d0);
  V::store(y + 4, d1);
}

// One stage of span >= 8 on all blocks. The twiddles of a group of columns i are the same in
// every block, so they are fetched (and scaled) once per group and applied down all blocks.
template <class F, class V, bool FORWARD>
void stage(modint* data, const modint* table, uint64_t n, uint64_t span, uint64_t c) {
  for (uint64_t i = 0; i < span; i += 8) {
    const __m256i w0 = F::prepare(twiddles<V>(table, c, i));
    const __m256i w1 = F::prepare(twiddles<V>(table, c, i + 4));
    for (modint* x = data + i; x < data + n; x += 2 * span) {
      if constexpr (FORWARD)
        difpairs2<F, V>(x, x + span, w0, w1);
      else
        ditpairs2<F, V>(x, x + span, w0, w1);
    }
  }
}

// The stages of span 2 and 1 on two groups of four words g = (a0..a3), h = (b0..b3) held in
// two registers; the lanes are regrouped so that each add, subtract and multiply serves both.
// First the sums and differences of span 2 (the differences still to be multiplied by the
// twiddles 1, t, 1, t), then the rest.
template <class V>
[[gnu::always_inline]] inline void diflasttwohead(const modint* x, __m256i& s, __m256i& d) {
  const __m256i g = V::load(x), h = V::load(x + 4);
  const __m256i p = _mm256_permute2x128_si256(g, h, 0x20); // a0 a1 b0 b1
  const __m256i q = _mm256_permute2x128_si256(g, h, 0x31); // a2 a3 b2 b3
  V::addsub(p, q, s, d);
}
template <class V>
[[gnu::always_inline]] inline void diflasttwotail(modint* x, __m256i s, __m256i d) {
  const __m256i e = _mm256_unpacklo_epi64(s, d), f = _mm256_unpackhi_epi64(s, d);
  __m256i u, w;
  V::addsub(e, f, u, w); // y0 y2 | y1 y3 of both groups
  const __m256i lo = _mm256_unpacklo_epi64(u, w), hi = _mm256_unpackhi_epi64(u, w);
  V::store(x, _mm256_permute2x128_si256(lo, hi, 0x20));
  V::store(x + 4, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// diflasttwo on all groups; t4 = (1, t, 1, t) with t = u^(n/4), scaled. Sixteen words at a
// time: the differences that take t (lanes 1 and 3) of both halves gathered in one register,
// one product for both in place of a product each, half of whose lanes are by 1.
template <class V> void diflasttwo(modint* data, uint64_t n, __m256i t4) {
  const __m256i t = _mm256_permute4x64_epi64(t4, 0xFF);
  modint* x = data;
  for (; x + 16 <= data + n; x += 16) {
    __m256i s0, d0, s1, d1;
    diflasttwohead<V>(x, s0, d0);
    diflasttwohead<V>(x + 8, s1, d1);
    const __m256i even = _mm256_unpacklo_epi64(d0, d1);
    const __m256i odd = V::mulscaled(_mm256_unpackhi_epi64(d0, d1), t);
    diflasttwotail<V>(x, s0, _mm256_unpacklo_epi64(even, odd));
    diflasttwotail<V>(x + 8, s1, _mm256_unpackhi_epi64(even, odd));
  }
  if (x < data + n) {
    __m256i s, d;
    diflasttwohead<V>(x, s, d);
    diflasttwotail<V>(x, s, V::mulscaled(d, t4));
  }
}

// The stages of span 1 and 2 of the inverse on two groups of four words: the sums and
// differences of span 1 (the differences to be multiplied by 1, 1, t, t), then the rest.
template <class V>
[[gnu::always_inline]] inline void ditfirsttwohead(const modint* x, __m256i& s, __m256i& d) {
  const __m256i g = V::load(x), h = V::load(x + 4);
  const __m256i e = _mm256_unpacklo_epi64(g, h); // a0 b0 a2 b2
  const __m256i f = _mm256_unpackhi_epi64(g, h); // a1 b1 a3 b3
  V::addsub(e, f, s, d);
}
template <class V>
[[gnu::always_inline]] inline void ditfirsttwotail(modint* x, __m256i s, __m256i d) {
  const __m256i p = _mm256_permute2x128_si256(s, d, 0x20);
  const __m256i q = _mm256_permute2x128_si256(s, d, 0x31);
  __m256i lo, hi;
  V::addsub(p, q, lo, hi); // outputs 0 1 | 2 3 of both groups
  V::store(x, _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(lo, hi), 0xD8));
  V::store(x + 4, _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(lo, hi), 0xD8));
}

// ditfirsttwo on all groups; t4 = (1, 1, t, t), scaled. Without SCALE sixteen words at a time,
// the upper halves of both differences (the lanes that take t) in one product. SCALE: every
// word also multiplied by a factor v, given as v4 = (v, v, v, v) scaled and t4 = (v, v, v t,
// v t) scaled: one product more per eight words.
template <class V, bool SCALE = false>
void ditfirsttwo(modint* data, uint64_t n, __m256i t4, __m256i v4 = __m256i{}) {
  modint* x = data;
  if constexpr (!SCALE) {
    const __m256i t = _mm256_permute4x64_epi64(t4, 0xFF);
    for (; x + 16 <= data + n; x += 16) {
      __m256i s0, d0, s1, d1;
      ditfirsttwohead<V>(x, s0, d0);
      ditfirsttwohead<V>(x + 8, s1, d1);
      const __m256i lower = _mm256_permute2x128_si256(d0, d1, 0x20);
      const __m256i upper = V::mulscaled(_mm256_permute2x128_si256(d0, d1, 0x31), t);
      ditfirsttwotail<V>(x, s0, _mm256_permute2x128_si256(lower, upper, 0x20));
      ditfirsttwotail<V>(x + 8, s1, _mm256_permute2x128_si256(lower, upper, 0x31));
    }
  }
  for (; x < data + n; x += 8) {
    __m256i s, d;
    ditfirsttwohead<V>(x, s, d);
    if constexpr (SCALE)
      V::mulscaled2(s, v4, d, t4, s, d);
    else
      d = V::mulscaled(d, t4);
    ditfirsttwotail<V>(x, s, d);
  }
}

// (1, t, 1, t) as lanes 0 to 3, scaled; t scaled already where GIVEN (1 scaled is eps).
template <class V, bool GIVEN> [[gnu::always_inline]] inline __m256i alternate(modint t) {
  if constexpr (GIVEN)
    return _mm256_set_epi64x(static_cast<int64_t>(t), static_cast<int64_t>(V::eps),
                             static_cast<int64_t>(t), static_cast<int64_t>(V::eps));
  return V::scaled(_mm256_set_epi64x(static_cast<int64_t>(t), 1, static_cast<int64_t>(t), 1));
}
// (1, 1, t, t), likewise.
template <class V, bool GIVEN> [[gnu::always_inline]] inline __m256i halves(modint t) {
  if constexpr (GIVEN)
    return _mm256_set_epi64x(static_cast<int64_t>(t), static_cast<int64_t>(t),
                             static_cast<int64_t>(V::eps), static_cast<int64_t>(V::eps));
  return V::scaled(_mm256_set_epi64x(static_cast<int64_t>(t), static_cast<int64_t>(t), 1, 1));
}

// The stages of span 4 and more; only the stage of span n / 2 (c = 1) uses each twiddle once.
// GIVEN: the table holds the powers scaled by 2^64. skipfirst: the stage of span n / 2 is done.
template <class V, bool GIVEN>
void dif(modint* data, const modint* table, uint64_t n, bool skipfirst = false) {
  using direct = factors<V, GIVEN ? twiddleform::GIVEN : twiddleform::PLAIN>;
  using scaled = factors<V, GIVEN ? twiddleform::GIVEN : twiddleform::SCALE>;
  uint64_t c = skipfirst ? 2 : 1;
  for (uint64_t span = skipfirst ? n / 4 : n / 2; span >= 4; span /= 2, c *= 2) {
    if (span == 4) {
      const __m256i w = scaled::prepare(twiddles<V>(table, c, 0));
      for (modint* x = data; x < data + n; x += 8) difpairs<scaled, V>(x, x + 4, w);
    } else if (c == 1) {
      stage<direct, V, true>(data, table, n, span, c);
    } else {
      stage<scaled, V, true>(data, table, n, span, c);
    }
  }
  diflasttwo<V>(data, n, alternate<V, GIVEN>(table[n / 4]));
}

// scale: a factor on every word, folded into the first two stages (1: none).
template <class V, bool GIVEN>
void dit(modint* data, const modint* table, uint64_t n, modint scale = 1) {
  using direct = factors<V, GIVEN ? twiddleform::GIVEN : twiddleform::PLAIN>;
  using scaled = factors<V, GIVEN ? twiddleform::GIVEN : twiddleform::SCALE>;
  if (scale == 1) {
    ditfirsttwo<V>(data, n, halves<V, GIVEN>(table[n / 4]));
  } else {
    using P = typename V::scalar;
    const modint t = GIVEN ? table[n / 4] : P::mul(table[n / 4], P::eps);
    const modint vs = P::mul(scale, P::eps), vt = P::mul(scale, t);
    const __m256i t4 = _mm256_set_epi64x(static_cast<int64_t>(vt), static_cast<int64_t>(vt),
                                         static_cast<int64_t>(vs), static_cast<int64_t>(vs));
    ditfirsttwo<V, true>(data, n, t4, V::broadcast(vs));
  }
  for (uint64_t span = 4, c = n / 8; span < n; span *= 2, c /= 2) {
    if (span == 4) {
      const __m256i w = scaled::prepare(twiddles<V>(table, c, 0));
      for (modint* x = data; x < data + n; x += 8) ditpairs<scaled, V>(x, x + 4, w);
    } else if (c == 1) {
      stage<direct, V, false>(data, table, n, span, c);
    } else {
      stage<scaled, V, false>(data, table, n, span, c);
    }
  }
}

// The stage of span n / 2 on words whose upper half is zero, read from src on the way: x_i =
// src[i - offset] for offset <= i < end, else zero (i < n / 2), goes to i and x_i u^i to
// i + n / 2. Whole groups of four from src; the groups at the edges through a buffer.
template <class V>
void difhalffrom(modint* data, const uint64_t* src, uint64_t offset, uint64_t end,
                 const modint* scaled, uint64_t n) {
  const uint64_t half = n / 2;
  modint* upper = data + half;
  const uint64_t first = offset & ~uint64_t{3}, last = (end + 3) & ~uint64_t{3};
  std::fill(data, data + first, 0);
  std::fill(upper, upper + first, 0);
  const auto edge = [&](uint64_t i) {
    alignas(32) modint x[4];
    for (uint64_t k = 0; k < 4; ++k)
      x[k] = i + k >= offset && i + k < end ? src[i + k - offset] : 0;
    const __m256i v = V::load(x);
    V::store(data + i, v);
    V::store(upper + i, V::mulscaled(v, V::load(scaled + i)));
  };
  uint64_t i = first;
  if (i < last && i < offset) edge(i), i += 4;
  for (; i + 8 <= end; i += 8) {
    const __m256i x0 = V::load(src + (i - offset)), x1 = V::load(src + (i - offset) + 4);
    V::store(data + i, x0);
    V::store(data + i + 4, x1);
    __m256i y0, y1;
    V::mulscaled2(x0, V::load(scaled + i), x1, V::load(scaled + i + 4), y0, y1);
    V::store(upper + i, y0);
    V::store(upper + i + 4, y1);
  }
  for (; i < last; i += 4) edge(i);
  std::fill(data + last, upper, 0);
  std::fill(upper + last, upper + half, 0);
}

} // namespace

void avx2difscaledfrom(uint64_t m, modint* data, const uint64_t* src, uint64_t offset,
                       uint64_t count, const modint* scaled, uint64_t n) {
  withprimeform(m, [&](auto form) {
    using V = vectorform<decltype(form)::exponent>;
    difhalffrom<V>(data, src, offset, offset + count, scaled, n);
    dif<V, true>(data, scaled, n, true);
  });
}

void avx2dif(uint64_t m, modint* data, const modint* table, uint64_t n) {
  withprimeform(
      m, [&](auto form) { dif<vectorform<decltype(form)::exponent>, false>(data, table, n); });
}

void avx2dit(uint64_t m, modint* data, const modint* table, uint64_t n) {
  withprimeform(
      m, [&](auto form) { dit<vectorform<decltype(form)::exponent>, false>(data, table, n); });
}

void avx2difscaled(uint64_t m, modint* data, const modint* scaled, uint64_t n) {
  withprimeform(
      m, [&](auto form) { dif<vectorform<decltype(form)::exponent>, true>(data, scaled, n); });
}

void avx2ditscaled(uint64_t m, modint* data, const modint* scaled, uint64_t n, modint scale) {
  withprimeform(m, [&](auto form) {
    dit<vectorform<decltype(form)::exponent>, true>(data, scaled, n, scale);
  });
}

} // namespace vastreal_internal
