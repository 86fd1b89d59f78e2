// The conversion of four columns at once (AVX2): Garner's mixed radix with the vector forms of
// the three primes, the 192-bit column assembled with carries from lane compares, and the three
// divisions by Base through its reciprocal, step for step as divstepnormal takes them.
#include "convolution/recombineavx2.h"

#include "convolution/garner.h"
#include "convolution/modvector.h"

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

using V0 = vectorform<32>;
using V1 = vectorform<34>;
using V2 = vectorform<40>;

[[gnu::always_inline]] inline __m256i broadcast(uint64_t x) {
  return _mm256_set1_epi64x(static_cast<int64_t>(x));
}

// Lanes where a < b (unsigned): all ones.
[[gnu::always_inline]] inline __m256i below(__m256i a, __m256i b) {
  return V0::below(a, b);
}

// x, less m once where x >= m.
[[gnu::always_inline]] inline __m256i reduceonce(__m256i x, uint64_t m) {
  const __m256i vm = broadcast(m);
  return _mm256_sub_epi64(x, _mm256_andnot_si256(below(x, vm), vm));
}

// The low word of a b.
[[gnu::always_inline]] inline __m256i mullow(__m256i a, __m256i b) {
  const __m256i ll = _mm256_mul_epu32(a, b);
  const __m256i lh = _mm256_mul_epu32(a, _mm256_srli_epi64(b, 32));
  const __m256i hl = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b);
  return _mm256_add_epi64(ll, _mm256_slli_epi64(_mm256_add_epi64(lh, hl), 32));
}

// q = floor((h 2^64 + l) / d) and rem, as divstep of core/divstep.h. requires h < d.
[[gnu::always_inline]] inline __m256i divide(__m256i h, __m256i l, const basereciprocal& base,
                                             __m256i& rem) {
  const __m128i shift = _mm_cvtsi32_si128(base.shift);
  const __m128i back = _mm_cvtsi32_si128(64 - base.shift);
  const __m256i normal = broadcast(base.normal);
  const __m256i hs = _mm256_or_si256(_mm256_sll_epi64(h, shift), _mm256_srl_epi64(l, back));
  const __m256i ls = _mm256_sll_epi64(l, shift);
  // The candidate q = high(inverse hs + (hs 2^64 + ls)) + 1 and r = ls - q normal.
  __m256i phi, plo;
  V0::product(broadcast(base.inverse), hs, phi, plo);
  plo = _mm256_add_epi64(plo, ls);
  phi = _mm256_sub_epi64(_mm256_add_epi64(phi, hs), below(plo, ls));
  __m256i q = _mm256_add_epi64(phi, broadcast(1));
  __m256i r = _mm256_sub_epi64(ls, mullow(q, normal));
  // r wrapped (r above the low word of p): one less.
  const __m256i over = below(plo, r);
  q = _mm256_add_epi64(q, over);
  r = _mm256_add_epi64(r, _mm256_and_si256(over, normal));
  // Rarely one more.
  const __m256i more = _mm256_xor_si256(below(r, normal), broadcast(~uint64_t{0}));
  q = _mm256_sub_epi64(q, more);
  r = _mm256_sub_epi64(r, _mm256_and_si256(more, normal));
  rem = _mm256_srl_epi64(r, shift);
  return q;
}

} // namespace

void avx2columns(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2,
                 const basereciprocal& base, uint64_t* e0, uint64_t* e1, uint64_t* e2) {
  using namespace garner;
  // 1. Mixed radix: w = x0 + m0 v1 (two words), then c = w + m0 m1 v2 (three words).
  const __m256i a = reduceonce(V0::load(x0), M0);
  const __m256i v1 =
      V1::mul(V1::sub(reduceonce(V0::load(x1), M1), reduceonce(a, M1)), broadcast(INVERSE0MOD1));
  __m256i whi, wlo;
  V0::product(broadcast(M0), v1, whi, wlo);
  wlo = _mm256_add_epi64(wlo, a);
  whi = _mm256_sub_epi64(whi, below(wlo, a));
  const __m256i v2 = V2::mul(V2::sub(reduceonce(V0::load(x2), M2), V2::reduce(whi, wlo)),
                             broadcast(INVERSE01MOD2));
  __m256i h1, l1, h2, l2;
  V0::product(broadcast(M01LOW), v2, h1, l1);
  V0::product(broadcast(M01HIGH), v2, h2, l2);
  const __m256i c0 = _mm256_add_epi64(wlo, l1);
  const __m256i k0 = below(c0, l1); // all ones on a carry
  __m256i c1 = _mm256_add_epi64(whi, h1);
  __m256i k1 = below(c1, h1);
  c1 = _mm256_add_epi64(c1, l2);
  k1 = _mm256_add_epi64(k1, below(c1, l2));
  const __m256i before = c1;
  c1 = _mm256_sub_epi64(c1, k0);
  k1 = _mm256_add_epi64(k1, _mm256_and_si256(k0, below(c1, before)));
  const __m256i c2 = _mm256_sub_epi64(h2, k1);
  // 2. Radix Base: c = q Base + e0, then q = e2 Base + e1.
  __m256i r, d0, d1;
  const __m256i q1 = divide(c2, c1, base, r);
  const __m256i q0 = divide(r, c0, base, d0);
  const __m256i d2 = divide(q1, q0, base, d1);
  V0::store(e0, d0);
  V0::store(e1, d1);
  V0::store(e2, d2);
}
