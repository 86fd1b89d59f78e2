// The carry of columns given as their words into limbs, eight columns at once (AVX-512F and
// DQ): the four-lane carry of recombineavx2.cpp step for step on eight lanes, so that its digits,
// limbs and carry state are the same. Per column c = c0 + c1 2^64 + c2 2^128 (in the signed form
// plus 2^31 Base^2): e2 = floor(c / Base^2) from a floating-point estimate that is e2 or e2 - 1,
// the remainder corrected where it may be needed, then e1 and e0 by one division through the
// reciprocal of Base. The digit sums s[k] = f0[k] + f1[k+1] + f2[k+2] split into s mod Base
// and a carry that the column above takes; where a limb then leaves [0, Base) the eight columns
// are carried one by one. The unsigned compares of AVX-512 stand in for the four-lane kernel's
// compares of flipped words, with the same outcomes.
#include "convolution/recombineavx512.h"

// GCC 12's AVX-512 intrinsics fill the unused operand of their masked builtins with a
// self-initialised value, which its uninitialised-use warnings report in every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <algorithm>

namespace vastreal_internal {

// The code below is compiled for AVX-512 F and DQ; the shared headers above are not.
#pragma GCC target("avx512f,avx512dq")

namespace {

constexpr uint64_t SIGN = uint64_t{1} << 63;

[[gnu::always_inline]] inline __m512i broadcast(uint64_t x) {
  return _mm512_set1_epi64(static_cast<int64_t>(x));
}
[[gnu::always_inline]] inline __m512i load(const uint64_t* p) {
  return _mm512_loadu_si512(p);
}
[[gnu::always_inline]] inline void store(uint64_t* p, __m512i v) {
  _mm512_storeu_si512(p, v);
}
// x ^ 2^63: orders as signed the way x orders as unsigned.
[[gnu::always_inline]] inline __m512i flip(__m512i x) {
  return _mm512_xor_si512(x, broadcast(SIGN));
}
[[gnu::always_inline]] inline __m512i one() {
  return broadcast(1);
}

// The 128-bit products of the lanes from four 32 x 32-bit partial products.
[[gnu::always_inline]] inline void product(__m512i a, __m512i b, __m512i& hi, __m512i& lo) {
  const __m512i ah = _mm512_srli_epi64(a, 32), bh = _mm512_srli_epi64(b, 32);
  const __m512i ll = _mm512_mul_epu32(a, b), lh = _mm512_mul_epu32(a, bh);
  const __m512i hl = _mm512_mul_epu32(ah, b), hh = _mm512_mul_epu32(ah, bh);
  const __m512i low32 = broadcast(0xFFFFFFFFu);
  // Neither sum can wrap: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
  const __m512i t = _mm512_add_epi64(lh, _mm512_srli_epi64(ll, 32));
  const __m512i u = _mm512_add_epi64(hl, _mm512_and_si512(t, low32));
  lo = _mm512_mask_blend_epi32(0xAAAA, ll, _mm512_slli_epi64(u, 32));
  hi = _mm512_add_epi64(hh, _mm512_add_epi64(_mm512_srli_epi64(t, 32), _mm512_srli_epi64(u, 32)));
}

// (a[1..7], b[0]): the lanes one column up, the lowest of the group above entering.
[[gnu::always_inline]] inline __m512i upone(__m512i a, __m512i b) {
  return _mm512_alignr_epi64(b, a, 1);
}
// (a[2..7], b[0], b[1]): the lanes two columns up.
[[gnu::always_inline]] inline __m512i uptwo(__m512i a, __m512i b) {
  return _mm512_alignr_epi64(b, a, 2);
}

// q = floor((h 2^64 + l) / Base) and rem, as divstep of limbs/divstep.h. requires h < Base.
[[gnu::always_inline]] inline __m512i divide(__m512i h, __m512i l, const columnsplit& base,
                                             __m512i& rem) {
  const __m128i shift = _mm_cvtsi32_si128(base.shift);
  const __m128i back = _mm_cvtsi32_si128(64 - base.shift);
  const __m512i normal = broadcast(base.normal);
  const __m512i hs = _mm512_or_si512(_mm512_sll_epi64(h, shift), _mm512_srl_epi64(l, back));
  const __m512i ls = _mm512_sll_epi64(l, shift);
  // The candidate q = high(inverse hs + (hs 2^64 + ls)) + 1 and r = ls - q normal.
  __m512i phi, plo;
  product(broadcast(base.inverse), hs, phi, plo);
  plo = _mm512_add_epi64(plo, ls);
  phi = _mm512_mask_add_epi64(_mm512_add_epi64(phi, hs), _mm512_cmplt_epu64_mask(plo, ls),
                              _mm512_add_epi64(phi, hs), one());
  __m512i q = _mm512_add_epi64(phi, one());
  __m512i r = _mm512_sub_epi64(ls, _mm512_mullo_epi64(q, normal));
  // r wrapped (r above the low word of p): one less.
  const __mmask8 over = _mm512_cmplt_epu64_mask(plo, r);
  q = _mm512_mask_sub_epi64(q, over, q, one());
  r = _mm512_mask_add_epi64(r, over, r, normal);
  // Rarely one more.
  const __mmask8 more = _mm512_cmpge_epu64_mask(r, normal);
  q = _mm512_mask_add_epi64(q, more, q, one());
  r = _mm512_mask_sub_epi64(r, more, r, normal);
  rem = _mm512_srl_epi64(r, shift);
  return q;
}

// c = e2 Base^2 + e1 Base + e0. requires c < 2^32 Base^2.
[[gnu::always_inline]] inline void digits(__m512i c0, __m512i c1, __m512i c2,
                                          const columnsplit& base, __m512i& e0, __m512i& e1,
                                          __m512i& e2) {
  // 1. e = floor(c / 2^96 * scale - bias), e2 or e2 - 1 (c2 < 2^32; the conversions are exact).
  const __m512d top = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepu64_pd(c2), _mm512_set1_pd(0x1p32)),
                                    _mm512_cvtepu64_pd(_mm512_srli_epi64(c1, 32)));
  const __m512d estimate = _mm512_sub_pd(_mm512_mul_pd(top, _mm512_set1_pd(base.squarescale)),
                                         _mm512_set1_pd(COLUMNESTIMATEBIAS));
  __m512i e = _mm512_cvttpd_epu64(_mm512_roundscale_pd(_mm512_max_pd(estimate, _mm512_setzero_pd()),
                                                       _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  // 2. p = e Base^2 (three words), from the 32-bit halves of Base^2.
  const __m512i bl = broadcast(base.squarelow), bh = broadcast(base.squarehigh);
  const __m512i m0 = _mm512_mul_epu32(e, bl), m1 = _mm512_mul_epu32(e, _mm512_srli_epi64(bl, 32));
  const __m512i n0 = _mm512_mul_epu32(e, bh), n1 = _mm512_mul_epu32(e, _mm512_srli_epi64(bh, 32));
  const __m512i p0 = _mm512_add_epi64(m0, _mm512_slli_epi64(m1, 32));
  const __m512i g0 = _mm512_add_epi64(n0, _mm512_slli_epi64(n1, 32));
  const __m512i m1high = _mm512_srli_epi64(m1, 32);
  const __m512i h = _mm512_mask_add_epi64(m1high, _mm512_cmplt_epu64_mask(p0, m0), m1high, one());
  const __m512i p1 = _mm512_add_epi64(h, g0);
  __m512i p2 = _mm512_srli_epi64(n1, 32);
  p2 = _mm512_mask_add_epi64(p2, _mm512_cmplt_epu64_mask(g0, n0), p2, one());
  p2 = _mm512_mask_add_epi64(p2, _mm512_cmplt_epu64_mask(p1, g0), p2, one());
  // 3. r = c - p, in [0, 2 Base^2).
  __m512i r0 = _mm512_sub_epi64(c0, p0);
  const __mmask8 b0 = _mm512_cmplt_epu64_mask(c0, p0);
  const __m512i t1 = _mm512_sub_epi64(c1, p1);
  __m512i r1 = _mm512_mask_sub_epi64(t1, b0, t1, one());
  const __mmask8 b1 =
      _mm512_cmplt_epu64_mask(c1, p1) | (b0 & _mm512_cmpeq_epi64_mask(t1, _mm512_setzero_si512()));
  const __m512i t2 = _mm512_sub_epi64(c2, p2);
  const __m512i r2 = _mm512_mask_sub_epi64(t2, b1, t2, one());
  // 4. r >= Base^2 (r2 = 1, or no borrow from r - Base^2): e + 1 and r - Base^2. Only where e
  // was e2 - 1 (about once in 2^16 columns) or r1 reaches the upper word of Base^2.
  const __mmask8 maybe =
      _mm512_cmpgt_epi64_mask(r2, _mm512_setzero_si512()) | _mm512_cmpgt_epu64_mask(r1, bh);
  if (maybe != 0) [[unlikely]] {
    const __m512i d0 = _mm512_sub_epi64(r0, bl);
    const __mmask8 s0 = _mm512_cmplt_epu64_mask(r0, bl);
    const __m512i u1 = _mm512_sub_epi64(r1, bh);
    const __m512i d1 = _mm512_mask_sub_epi64(u1, s0, u1, one());
    const __mmask8 s1 = _mm512_cmplt_epu64_mask(r1, bh) |
                        (s0 & _mm512_cmpeq_epi64_mask(u1, _mm512_setzero_si512()));
    const __mmask8 over =
        _mm512_cmpneq_epi64_mask(r2, _mm512_setzero_si512()) | static_cast<__mmask8>(~s1);
    e = _mm512_mask_add_epi64(e, over, e, one());
    r0 = _mm512_mask_mov_epi64(r0, over, d0);
    r1 = _mm512_mask_mov_epi64(r1, over, d1);
  }
  // 5. r = e1 Base + e0 (r1 < Base).
  e2 = e;
  e1 = divide(r1, r0, base, e0);
}

// The digits f0, f1 and g = f2 + bias of the eight columns of group, from their words (a signed
// column in two's complement, taken plus 2^31 Base^2).
template <bool SIGNED>
[[gnu::always_inline]] inline void
groupdigits(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t group,
            const columnsplit& base, __m512i f2bias, __m512i& f0, __m512i& f1, __m512i& g) {
  __m512i c0 = load(x0 + 8 * group), c1 = load(x1 + 8 * group), c2 = load(x2 + 8 * group), f2;
  if constexpr (SIGNED) {
    const __m512i o0 = broadcast(base.offset[0][0]), o1 = broadcast(base.offset[0][1]);
    const __m512i o2 = broadcast(base.offset[0][2]);
    c0 = _mm512_add_epi64(c0, o0);
    const __mmask8 k0 = _mm512_cmplt_epu64_mask(c0, o0);
    const __m512i t1 = _mm512_add_epi64(c1, o1);
    const __mmask8 k1 = _mm512_cmplt_epu64_mask(t1, o1);
    c1 = _mm512_mask_add_epi64(t1, k0, t1, one());
    const __mmask8 k2 = k0 & _mm512_cmpeq_epi64_mask(c1, _mm512_setzero_si512());
    c2 = _mm512_add_epi64(c2, o2);
    c2 = _mm512_mask_add_epi64(c2, k1, c2, one());
    c2 = _mm512_mask_add_epi64(c2, k2, c2, one());
  }
  digits(c0, c1, c2, base, f0, f1, f2);
  g = _mm512_add_epi64(f2, f2bias);
}

// The limbs of columns [0, 8 groups), from the last group to the first.
template <bool SIGNED>
void carrygroups(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                 const columnsplit& base, columncarry& state) {
  const __m512i vbase = broadcast(base.base);
  const __m512i lastlimbf = flip(broadcast(base.base - 1));
  // The digit f2 enters the sums as g = f2 + bias, with bias Base in the signed form: the sums
  // are then not negative, and their carries one above the true ones.
  const uint64_t bias = SIGNED ? base.base : 0;
  const __m512i f2bias = broadcast(SIGNED ? base.base - (uint64_t{1} << 31) : 0);
  // The group above: its f1, its g and its carries. From the state: pending split into an f1
  // below Base and a rest taken as the g of two columns up, next as the g of the column above.
  const __int128 low = std::min<__int128>(std::max<__int128>(state.pending, 0), base.base - 1);
  __m512i above1 = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<int64_t>(low));
  __m512i above2 =
      _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<int64_t>(state.pending - low + bias),
                       static_cast<int64_t>(state.next + bias));
  __m512i abovecarry = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<int64_t>(state.carry));
  // Two groups converted at once where there are two, so that their chains overlap.
  for (uint32_t group = groups; group > 0;) {
    __m512i d0[2], d1[2], dg[2];
    const uint32_t count = group >= 2 ? 2 : 1;
    groupdigits<SIGNED>(x0, x1, x2, group - 1, base, f2bias, d0[0], d1[0], dg[0]);
    if (count == 2) groupdigits<SIGNED>(x0, x1, x2, group - 2, base, f2bias, d0[1], d1[1], dg[1]);
    for (uint32_t j = 0; j < count; ++j) {
      uint64_t* p = x0 + 8 * (group - 1 - j);
      const __m512i f0 = d0[j], f1 = d1[j], g = dg[j];
      // 1. u = f0[k] + f1[k+1] + g[k+2] (below 3 Base + 2^32) as q Base + rest, by two wraps and
      // three comparisons, the sums kept flipped as in the four-lane kernel.
      const __m512i f0f = flip(f0);
      __m512i restf = _mm512_add_epi64(f0f, upone(f1, above1));
      __mmask8 over = _mm512_cmpgt_epi64_mask(f0f, restf);
      __m512i q = _mm512_maskz_mov_epi64(over, one());
      restf = _mm512_mask_sub_epi64(restf, over, restf, vbase);
      over = _mm512_cmpgt_epi64_mask(restf, lastlimbf);
      restf = _mm512_mask_sub_epi64(restf, over, restf, vbase);
      q = _mm512_mask_add_epi64(q, over, q, one());
      const __m512i before = restf;
      restf = _mm512_add_epi64(restf, uptwo(g, above2));
      over = _mm512_cmpgt_epi64_mask(before, restf);
      restf = _mm512_mask_sub_epi64(restf, over, restf, vbase);
      q = _mm512_mask_add_epi64(q, over, q, one());
      for (int step = 0; step < 2; ++step) {
        over = _mm512_cmpgt_epi64_mask(restf, lastlimbf);
        restf = _mm512_mask_sub_epi64(restf, over, restf, vbase);
        q = _mm512_mask_add_epi64(q, over, q, one());
      }
      if constexpr (SIGNED) q = _mm512_sub_epi64(q, one());
      // 2. Each limb takes the carry q of the column below it in the lane above; where a limb
      // leaves [0, Base) that carry changes, and the group is carried column by column.
      const __m512i limbsf = _mm512_add_epi64(restf, upone(q, abovecarry));
      __m512i limbs = flip(limbsf);
      if (_mm512_cmpgt_epi64_mask(limbsf, lastlimbf) != 0) [[unlikely]] {
        alignas(64) int64_t r[8], c[8], l[8];
        store(reinterpret_cast<uint64_t*>(r), flip(restf));
        store(reinterpret_cast<uint64_t*>(c), q);
        int64_t carry = _mm_cvtsi128_si64(_mm512_castsi512_si128(abovecarry));
        for (int lane = 7; lane >= 0; --lane) {
          // rest + carry in [-1, Base + 2).
          const auto rest = static_cast<uint64_t>(r[lane]);
          const int64_t under = carry < 0 && rest == 0;
          const uint64_t sum = rest + static_cast<uint64_t>(carry);
          const int64_t reached = !under && sum >= base.base;
          l[lane] = static_cast<int64_t>(under ? base.base - 1 : reached ? sum - base.base : sum);
          carry = c[lane] + reached - under;
          c[lane] = carry;
        }
        limbs = load(reinterpret_cast<uint64_t*>(l));
        q = load(reinterpret_cast<uint64_t*>(c));
      }
      store(p, limbs);
      above1 = f1;
      above2 = g;
      abovecarry = q;
    }
    group -= count;
  }
  alignas(64) uint64_t a1[8], a2[8], ac[8];
  store(a1, above1);
  store(a2, above2);
  store(ac, abovecarry);
  state = {static_cast<int64_t>(ac[0]), static_cast<__int128>(a1[0]) + a2[1] - bias,
           static_cast<__int128>(a2[0]) - bias};
}

} // namespace

void avx512carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state, bool signedsum) {
  if (signedsum)
    carrygroups<true>(x0, x1, x2, groups, base, state);
  else
    carrygroups<false>(x0, x1, x2, groups, base, state);
}

} // namespace vastreal_internal
