// The radix-3 pass of transform and inversetransform, four columns at once (AVX2); the same
// words as the portable loop in transform.cpp.
#include "convolution/avx2.h"
#include "convolution/modvector.h"

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

// (tw, tw * w, tw * w^2, tw * w^3).
template <class P> [[gnu::always_inline]] inline __m256i powerlanes(modint tw, modint w) {
  const modint t1 = P::mul(tw, w), t2 = P::mul(t1, w), t3 = P::mul(t2, w);
  return _mm256_set_epi64x(static_cast<int64_t>(t3), static_cast<int64_t>(t2),
                           static_cast<int64_t>(t1), static_cast<int64_t>(tw));
}

// x / 2 in each lane: an odd x becomes (x >> 1) + (m + 1) / 2. Requires lanes < m.
template <class V> [[gnu::always_inline]] inline __m256i half(__m256i x) {
  const __m256i odd = _mm256_and_si256(x, V::broadcast(1));
  const __m256i add =
      _mm256_and_si256(_mm256_sub_epi64(_mm256_setzero_si256(), odd), V::broadcast(modhalf(V::m)));
  return _mm256_add_epi64(_mm256_srli_epi64(x, 1), add);
}

// Columns i .. i + 3 of the three thirds with the twiddle lanes t1, t2 and c2, x0's scale k0
// (all scaled by 2^64).
template <class V, bool FORWARD, bool SCALE>
[[gnu::always_inline]] inline void radix3columns(modint* a, modint* b, modint* c, uint64_t i,
                                                 __m256i t1, __m256i t2, __m256i k2, __m256i k0) {
  __m256i x0 = V::load(a + i), x1 = V::load(b + i), x2 = V::load(c + i);
  if constexpr (SCALE) x0 = V::mulscaled(x0, k0);
  if constexpr (!FORWARD) V::mulscaled2(x1, t1, x2, t2, x1, x2);
  __m256i s, d;
  V::addsub(x1, x2, s, d);
  const __m256i e = V::sub(x0, half<V>(s)), h = V::mulscaled(d, k2);
  x0 = V::add(x0, s);
  V::addsub(e, h, x1, x2);
  if constexpr (FORWARD) V::mulscaled2(x1, t1, x2, t2, x1, x2);
  V::store(a + i, x0);
  V::store(b + i, x1);
  V::store(c + i, x2);
}

// The twiddles run on as products by w^4 and w2^4, kept scaled by 2^64 along the way; mulscaled
// by 1 takes the scale off again at the end.
template <class V, bool FORWARD, bool SCALE>
void radix3(modint* a, modint* b, modint* c, uint64_t length, modint w, modint w2, modint c2,
            modint& tw1, modint& tw2, modint scale) {
  using P = typename V::scalar;
  __m256i t1 = powerlanes<P>(P::mul(tw1, P::eps), w), t2 = powerlanes<P>(P::mul(tw2, P::eps), w2);
  const modint w4 = P::mul(P::mul(w, w), P::mul(w, w)),
               w24 = P::mul(P::mul(w2, w2), P::mul(w2, w2));
  const __m256i step1 = V::broadcast(P::mul(w4, P::eps)), step2 = V::broadcast(P::mul(w24, P::eps));
  const __m256i k2 = V::broadcast(P::mul(c2, P::eps)), k0 = V::broadcast(P::mul(scale, P::eps));
  for (uint64_t i = 0; i < length; i += 4) {
    radix3columns<V, FORWARD, SCALE>(a, b, c, i, t1, t2, k2, k0);
    V::mulscaled2(t1, step1, t2, step2, t1, t2);
  }
  alignas(32) modint lanes[4];
  V::store(lanes, V::mulscaled(t1, V::broadcast(1)));
  tw1 = lanes[0];
  V::store(lanes, V::mulscaled(t2, V::broadcast(1)));
  tw2 = lanes[0];
}

// The twiddles from tables.
template <class V, bool FORWARD, bool SCALE>
void radix3table(modint* a, modint* b, modint* c, uint64_t length, const modint* t1,
                 const modint* t2, modint c2, modint scale) {
  using P = typename V::scalar;
  const __m256i k2 = V::broadcast(P::mul(c2, P::eps)), k0 = V::broadcast(P::mul(scale, P::eps));
  for (uint64_t i = 0; i < length; i += 4)
    radix3columns<V, FORWARD, SCALE>(a, b, c, i, V::load(t1 + i), V::load(t2 + i), k2, k0);
}

// The words x_j = src[j - offset] for offset <= j < end, else zero, of a transform's input.
struct operandwords {
  const uint64_t* src;
  uint64_t offset, end;
  // x_j .. x_(j+3): a load from src where all four lie in it, else through a buffer.
  template <class V> [[gnu::always_inline]] __m256i load(uint64_t j) const {
    if (j >= offset && j + 4 <= end) return V::load(src + (j - offset));
    alignas(32) modint x[4];
    for (uint64_t k = 0; k < 4; ++k)
      x[k] = j + k >= offset && j + k < end ? src[j + k - offset] : 0;
    return V::load(x);
  }
};

// The forward butterflies and twiddles of columns i .. i + 3 read from the operand, whose last
// third is zero: x2 = 0, so s = d = x1.
template <class V>
[[gnu::always_inline]] inline void radix3columnsfrom(modint* a, modint* b, modint* c, uint64_t i,
                                                     uint64_t p, const operandwords& x, __m256i t1,
                                                     __m256i t2, __m256i k2) {
  const __m256i x0 = x.load<V>(i), x1 = x.load<V>(p + i);
  const __m256i e = V::sub(x0, half<V>(x1)), h = V::mulscaled(x1, k2);
  __m256i y1, y2;
  V::addsub(e, h, y1, y2);
  V::mulscaled2(y1, t1, y2, t2, y1, y2);
  V::store(a + i, V::add(x0, x1));
  V::store(b + i, y1);
  V::store(c + i, y2);
}

template <class V>
void radix3from(modint* data, const operandwords& x, uint64_t p, const modint* t1, const modint* t2,
                modint w, modint w2, modint c2) {
  using P = typename V::scalar;
  const __m256i k2 = V::broadcast(P::mul(c2, P::eps));
  modint* a = data;
  modint* b = data + p;
  modint* c = data + 2 * p;
  if (t1) {
    for (uint64_t i = 0; i < p; i += 4)
      radix3columnsfrom<V>(a, b, c, i, p, x, V::load(t1 + i), V::load(t2 + i), k2);
    return;
  }
  __m256i s1 = powerlanes<P>(P::eps, w), s2 = powerlanes<P>(P::eps, w2);
  const modint w4 = P::mul(P::mul(w, w), P::mul(w, w)),
               w24 = P::mul(P::mul(w2, w2), P::mul(w2, w2));
  const __m256i step1 = V::broadcast(P::mul(w4, P::eps)), step2 = V::broadcast(P::mul(w24, P::eps));
  for (uint64_t i = 0; i < p; i += 4) {
    radix3columnsfrom<V>(a, b, c, i, p, x, s1, s2, k2);
    V::mulscaled2(s1, step1, s2, step2, s1, s2);
  }
}

} // namespace

void avx2radix3from(uint64_t m, modint* data, const uint64_t* src, uint64_t offset, uint64_t count,
                    uint64_t p, const modint* t1, const modint* t2, modint w, modint w2,
                    modint c2) {
  withprimeform(m, [&](auto form) {
    radix3from<vectorform<decltype(form)::exponent>>(data, {src, offset, offset + count}, p, t1, t2,
                                                     w, w2, c2);
  });
}

void avx2radix3(uint64_t m, modint* a, modint* b, modint* c, uint64_t length, modint w, modint w2,
                modint c2, modint& tw1, modint& tw2, bool forward, modint scale) {
  withprimeform(m, [&](auto form) {
    using V = vectorform<decltype(form)::exponent>;
    if (forward)
      radix3<V, true, false>(a, b, c, length, w, w2, c2, tw1, tw2, 1);
    else if (scale != 1)
      radix3<V, false, true>(a, b, c, length, w, w2, c2, tw1, tw2, scale);
    else
      radix3<V, false, false>(a, b, c, length, w, w2, c2, tw1, tw2, 1);
  });
}

void avx2radix3table(uint64_t m, modint* a, modint* b, modint* c, uint64_t length, const modint* t1,
                     const modint* t2, modint c2, bool forward, modint scale) {
  withprimeform(m, [&](auto form) {
    using V = vectorform<decltype(form)::exponent>;
    if (forward)
      radix3table<V, true, false>(a, b, c, length, t1, t2, c2, 1);
    else if (scale != 1)
      radix3table<V, false, true>(a, b, c, length, t1, t2, c2, scale);
    else
      radix3table<V, false, false>(a, b, c, length, t1, t2, c2, 1);
  });
}

} // namespace vastreal_internal
