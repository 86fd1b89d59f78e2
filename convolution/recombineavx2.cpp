// The recombination four columns at once (AVX2). Per column, as recombine.cpp describes:
// Garner's mixed radix with the vector forms of the three primes, the 192-bit column assembled
// with carries from lane compares (in the signed form plus its offset), then its digits in radix
// Base: e2 = floor(c / Base^2) < 2^32 from a floating-point estimate of c / Base^2 that is e2
// or e2 - 1, the remainder c - e2 Base^2 corrected where it may be needed; then e1 and e0 by one
// division through the reciprocal of Base, step for step as divstepnormal takes it.
// The carry runs in the lanes too: the digit sums s[k] = f0[k] + f1[k+1] + f2[k+2] split into
// s mod Base and a carry q[k], which the column above takes; only where a limb then leaves
// [0, Base) (a remainder of 0, Base - 2 or Base - 1 taking a carry) are the four columns
// carried one by one.
#include "convolution/recombineavx2.h"

#include "convolution/garner.h"
#include "convolution/modvector.h"

#include <algorithm>

namespace vastreal_internal {

// The code below is compiled for AVX2; the shared headers above are not.
#pragma GCC target("avx2")

namespace {

using namespace garner;
using V0 = vectorform<32>;
using V1 = vectorform<34>;
using V2 = vectorform<40>;

// 2^52 as a double, and its bit pattern: a word below 2^52 or-ed into it is 2^52 + the word.
constexpr double TWO52 = 0x1p52;
constexpr uint64_t TWO52BITS = 0x4330000000000000ull;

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

// A lane of words below 2^52 as doubles.
[[gnu::always_inline]] inline __m256d todouble(__m256i x) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, broadcast(TWO52BITS))),
                       _mm256_set1_pd(TWO52));
}

// (a[1], a[2], a[3], b[0]): the lanes one column up, the lowest of the group above entering.
[[gnu::always_inline]] inline __m256i upone(__m256i a, __m256i b) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(a, b, 0x21), a, 8);
}

// (a[2], a[3], b[0], b[1]): the lanes two columns up.
[[gnu::always_inline]] inline __m256i uptwo(__m256i a, __m256i b) {
  return _mm256_permute2x128_si256(a, b, 0x21);
}

// q = floor((h 2^64 + l) / Base) and rem, as divstep of limbs/divstep.h. requires h < Base.
[[gnu::always_inline]] inline __m256i divide(__m256i h, __m256i l, const columnsplit& base,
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

// The words of v M01LOW (h1 2^64 + l1) and of v M01HIGH (h2 2^64 + l2). The two factors share
// their upper halves, so that of the eight 32 x 32-bit products of two general products four
// remain, two of them by 5.
static_assert(M01LOW == (0xFFFFFFFBull << 32 | 1) && M01HIGH == (0xFFFFFFFBull << 32 | 5));
[[gnu::always_inline]] inline void timesm01(__m256i v, __m256i& h1, __m256i& l1, __m256i& h2,
                                            __m256i& l2) {
  const __m256i upper = broadcast(0xFFFFFFFBull), five = broadcast(5);
  const __m256i low32 = broadcast(0xFFFFFFFFull);
  const __m256i vh = _mm256_srli_epi64(v, 32);
  const __m256i lh = _mm256_mul_epu32(v, upper), hh = _mm256_mul_epu32(vh, upper);
  // As in V0::product, with (ll, hl) = (vl, vh) times 1 (ll >> 32 = 0), then times 5 (below
  // 2^35, so that the sums still cannot wrap).
  const __m256i ll5 = _mm256_mul_epu32(v, five), hl5 = _mm256_mul_epu32(vh, five);
  const __m256i u1 = _mm256_add_epi64(vh, _mm256_and_si256(lh, low32));
  l1 = _mm256_blend_epi32(v, _mm256_slli_epi64(u1, 32), 0xAA);
  h1 = _mm256_add_epi64(hh, _mm256_add_epi64(_mm256_srli_epi64(lh, 32), _mm256_srli_epi64(u1, 32)));
  const __m256i t2 = _mm256_add_epi64(lh, _mm256_srli_epi64(ll5, 32));
  const __m256i u2 = _mm256_add_epi64(hl5, _mm256_and_si256(t2, low32));
  l2 = _mm256_blend_epi32(ll5, _mm256_slli_epi64(u2, 32), 0xAA);
  h2 = _mm256_add_epi64(hh, _mm256_add_epi64(_mm256_srli_epi64(t2, 32), _mm256_srli_epi64(u2, 32)));
}

// The column c = c2 2^128 + c1 2^64 + c0 of the residues (below M).
[[gnu::always_inline]] inline void garnercolumn(__m256i x0, __m256i x1, __m256i x2, __m256i& c0,
                                                __m256i& c1, __m256i& c2) {
  // 1. w = a + m0 v1 (two words), m0 v1 = v1 2^64 - v1 2^32 + v1 in shifts.
  const __m256i a = reduceonce(x0, M0);
  const __m256i v1 =
      V1::mulscaled(V1::sub(reduceonce(x1, M1), reduceonce(a, M1)), broadcast(INVERSE0MOD1SCALED));
  const __m256i shifted = _mm256_slli_epi64(v1, 32);
  __m256i wlo = _mm256_sub_epi64(v1, shifted);
  __m256i whi = _mm256_add_epi64(_mm256_sub_epi64(v1, _mm256_srli_epi64(v1, 32)),
                                 below(v1, shifted)); // a borrow lane is all ones
  wlo = _mm256_add_epi64(wlo, a);
  whi = _mm256_sub_epi64(whi, below(wlo, a));
  // 2. c = w + m0 m1 v2 (three words).
  const __m256i v2 = V2::mulscaled(V2::sub(reduceonce(x2, M2), V2::reduce(whi, wlo)),
                                   broadcast(INVERSE01MOD2SCALED));
  __m256i h1, l1, h2, l2;
  timesm01(v2, h1, l1, h2, l2);
  c0 = _mm256_add_epi64(wlo, l1);
  const __m256i k0 = below(c0, l1); // all ones on a carry
  c1 = _mm256_add_epi64(whi, h1);
  __m256i k1 = below(c1, h1);
  c1 = _mm256_add_epi64(c1, l2);
  k1 = _mm256_add_epi64(k1, below(c1, l2));
  const __m256i before = c1;
  c1 = _mm256_sub_epi64(c1, k0);
  k1 = _mm256_add_epi64(k1, _mm256_and_si256(k0, below(c1, before)));
  c2 = _mm256_sub_epi64(h2, k1);
}

// c = e2 Base^2 + e1 Base + e0. requires c < 2^32 Base^2.
[[gnu::always_inline]] inline void digits(__m256i c0, __m256i c1, __m256i c2,
                                          const columnsplit& base, __m256i& e0, __m256i& e1,
                                          __m256i& e2) {
  // 1. e = floor(c / 2^96 * scale - bias), e2 or e2 - 1 (c2 < 2^32).
  const __m256d top = _mm256_add_pd(_mm256_mul_pd(todouble(c2), _mm256_set1_pd(0x1p32)),
                                    todouble(_mm256_srli_epi64(c1, 32)));
  __m256d estimate = _mm256_sub_pd(_mm256_mul_pd(top, _mm256_set1_pd(base.squarescale)),
                                   _mm256_set1_pd(COLUMNESTIMATEBIAS));
  estimate = _mm256_round_pd(_mm256_max_pd(estimate, _mm256_setzero_pd()),
                             _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  __m256i e = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(estimate, _mm256_set1_pd(TWO52))),
                               broadcast(TWO52BITS));
  // 2. p = e Base^2 (three words), from the 32-bit halves of Base^2.
  const __m256i bl = broadcast(base.squarelow), bh = broadcast(base.squarehigh);
  const __m256i m0 = _mm256_mul_epu32(e, bl), m1 = _mm256_mul_epu32(e, _mm256_srli_epi64(bl, 32));
  const __m256i n0 = _mm256_mul_epu32(e, bh), n1 = _mm256_mul_epu32(e, _mm256_srli_epi64(bh, 32));
  const __m256i p0 = _mm256_add_epi64(m0, _mm256_slli_epi64(m1, 32));
  const __m256i g0 = _mm256_add_epi64(n0, _mm256_slli_epi64(n1, 32));
  const __m256i h = _mm256_sub_epi64(_mm256_srli_epi64(m1, 32), below(p0, m0));
  const __m256i p1 = _mm256_add_epi64(h, g0);
  const __m256i p2 =
      _mm256_sub_epi64(_mm256_sub_epi64(_mm256_srli_epi64(n1, 32), below(g0, n0)), below(p1, g0));
  // 3. r = c - p, in [0, 2 Base^2).
  __m256i r0 = _mm256_sub_epi64(c0, p0);
  const __m256i b0 = below(c0, p0);
  const __m256i t1 = _mm256_sub_epi64(c1, p1);
  __m256i r1 = _mm256_add_epi64(t1, b0);
  const __m256i b1 = _mm256_or_si256(
      below(c1, p1), _mm256_and_si256(b0, _mm256_cmpeq_epi64(t1, _mm256_setzero_si256())));
  const __m256i r2 = _mm256_add_epi64(_mm256_sub_epi64(c2, p2), b1);
  // 4. r >= Base^2 (r2 = 1, or no borrow from r - Base^2): e + 1 and r - Base^2. Only where e
  // was e2 - 1 (about once in 2^16 columns) or r1 reaches the upper word of Base^2.
  const __m256i maybe = _mm256_or_si256(_mm256_cmpgt_epi64(r2, _mm256_setzero_si256()),
                                        _mm256_cmpgt_epi64(V0::flip(r1), V0::flip(bh)));
  if (!_mm256_testz_si256(maybe, maybe)) [[unlikely]] {
    const __m256i d0 = _mm256_sub_epi64(r0, bl);
    const __m256i s0 = below(r0, bl);
    const __m256i u1 = _mm256_sub_epi64(r1, bh);
    const __m256i d1 = _mm256_add_epi64(u1, s0);
    const __m256i s1 = _mm256_or_si256(
        below(r1, bh), _mm256_and_si256(s0, _mm256_cmpeq_epi64(u1, _mm256_setzero_si256())));
    const __m256i over = _mm256_or_si256(_mm256_sub_epi64(_mm256_setzero_si256(), r2),
                                         _mm256_xor_si256(s1, broadcast(~uint64_t{0})));
    e = _mm256_sub_epi64(e, over);
    r0 = _mm256_blendv_epi8(r0, d0, over);
    r1 = _mm256_blendv_epi8(r1, d1, over);
  }
  // 5. r = e1 Base + e0 (r1 < Base).
  e2 = e;
  e1 = divide(r1, r0, base, e0);
}

// The digits f0, f1 and g = f2 + bias of the four columns of group; in the signed form those
// of c or c - M (offsets as in columnsplit). WORDS: x0, x1, x2 hold the column's words c0, c1,
// c2 already (a signed column in two's complement), not residues.
template <bool SIGNED, bool WORDS>
[[gnu::always_inline]] inline void
groupdigits(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t group,
            const columnsplit& base, const __m256i (&offsets)[2][3], __m256i f2bias, __m256i& f0,
            __m256i& f1, __m256i& g) {
  __m256i c0, c1, c2, f2;
  if constexpr (WORDS) {
    c0 = V0::load(x0 + 4 * group);
    c1 = V0::load(x1 + 4 * group);
    c2 = V0::load(x2 + 4 * group);
  } else {
    garnercolumn(V0::load(x0 + 4 * group), V0::load(x1 + 4 * group), V0::load(x2 + 4 * group), c0,
                 c1, c2);
  }
  if constexpr (SIGNED) {
    // c + 2^31 Base^2, or (c - M) + 2^31 Base^2 where c >= M/2 (modulo 2^192); a column in
    // words is its own value already.
    const __m256i sign =
        WORDS ? _mm256_setzero_si256() : _mm256_cmpgt_epi64(_mm256_setzero_si256(), c2);
    const __m256i o0 = _mm256_blendv_epi8(offsets[0][0], offsets[1][0], sign);
    const __m256i o1 = _mm256_blendv_epi8(offsets[0][1], offsets[1][1], sign);
    const __m256i o2 = _mm256_blendv_epi8(offsets[0][2], offsets[1][2], sign);
    c0 = _mm256_add_epi64(c0, o0);
    const __m256i k0 = below(c0, o0);
    const __m256i t1 = _mm256_add_epi64(c1, o1);
    const __m256i k1 = below(t1, o1);
    c1 = _mm256_sub_epi64(t1, k0);
    const __m256i k2 = _mm256_and_si256(k0, _mm256_cmpeq_epi64(c1, _mm256_setzero_si256()));
    c2 = _mm256_sub_epi64(_mm256_sub_epi64(_mm256_add_epi64(c2, o2), k1), k2);
  }
  digits(c0, c1, c2, base, f0, f1, f2);
  g = _mm256_add_epi64(f2, f2bias);
}

// The limbs of columns [0, 4 groups), from the last group to the first.
template <bool SIGNED, bool WORDS>
void carrygroups(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                 const columnsplit& base, columncarry& state) {
  const __m256i vbase = broadcast(base.base);
  const __m256i lastlimbf = V0::flip(broadcast(base.base - 1));
  const __m256i ones = broadcast(~uint64_t{0});
  // The digit f2 enters the sums as g = f2 + bias, with bias Base in the signed form: the sums
  // are then not negative, and their carries one above the true ones.
  const uint64_t bias = SIGNED ? base.base : 0;
  const __m256i f2bias = broadcast(SIGNED ? base.base - (uint64_t{1} << 31) : 0);
  const __m256i offsets[2][3] = {
      {broadcast(base.offset[0][0]), broadcast(base.offset[0][1]), broadcast(base.offset[0][2])},
      {broadcast(base.offset[1][0]), broadcast(base.offset[1][1]), broadcast(base.offset[1][2])}};
  // The group above: its f1, its g and its carries. From the state: pending split into an f1
  // below Base and a rest taken as the g of two columns up, next as the g of the column above.
  const __int128 low = std::min<__int128>(std::max<__int128>(state.pending, 0), base.base - 1);
  __m256i above1 = _mm256_set_epi64x(0, 0, 0, static_cast<int64_t>(low));
  __m256i above2 = _mm256_set_epi64x(0, 0, static_cast<int64_t>(state.pending - low + bias),
                                     static_cast<int64_t>(state.next + bias));
  __m256i abovecarry = _mm256_set_epi64x(0, 0, 0, static_cast<int64_t>(state.carry));
  // Two groups converted at once where there are two, so that their chains overlap.
  for (uint32_t group = groups; group > 0;) {
    __m256i d0[2], d1[2], dg[2];
    const uint32_t count = group >= 2 ? 2 : 1;
    groupdigits<SIGNED, WORDS>(x0, x1, x2, group - 1, base, offsets, f2bias, d0[0], d1[0], dg[0]);
    if (count == 2)
      groupdigits<SIGNED, WORDS>(x0, x1, x2, group - 2, base, offsets, f2bias, d0[1], d1[1], dg[1]);
    for (uint32_t j = 0; j < count; ++j) {
      uint64_t* p = x0 + 4 * (group - 1 - j);
      const __m256i f0 = d0[j], f1 = d1[j], g = dg[j];
      // 1. u = f0[k] + f1[k+1] + g[k+2] (below 3 Base + 2^32) as q Base + rest, by two wraps and
      // three comparisons; the wrap of a sum at 2^64 > Base takes one Base off. The sums are kept
      // flipped, so that each wrap and each comparison with Base is one signed compare.
      const __m256i f0f = V0::flip(f0);
      __m256i restf = _mm256_add_epi64(f0f, upone(f1, above1));
      __m256i over = _mm256_cmpgt_epi64(f0f, restf);
      __m256i q = _mm256_sub_epi64(_mm256_setzero_si256(), over);
      restf = _mm256_sub_epi64(restf, _mm256_and_si256(over, vbase));
      over = _mm256_cmpgt_epi64(restf, lastlimbf);
      restf = _mm256_sub_epi64(restf, _mm256_and_si256(over, vbase));
      q = _mm256_sub_epi64(q, over);
      const __m256i before = restf;
      restf = _mm256_add_epi64(restf, uptwo(g, above2));
      over = _mm256_cmpgt_epi64(before, restf);
      restf = _mm256_sub_epi64(restf, _mm256_and_si256(over, vbase));
      q = _mm256_sub_epi64(q, over);
      for (int step = 0; step < 2; ++step) {
        over = _mm256_cmpgt_epi64(restf, lastlimbf);
        restf = _mm256_sub_epi64(restf, _mm256_and_si256(over, vbase));
        q = _mm256_sub_epi64(q, over);
      }
      if constexpr (SIGNED) q = _mm256_add_epi64(q, ones);
      // 2. Each limb takes the carry q of the column below it in the lane above; where a limb
      // leaves [0, Base) that carry changes, and the group is carried column by column.
      const __m256i limbsf = _mm256_add_epi64(restf, upone(q, abovecarry));
      __m256i limbs = V0::flip(limbsf);
      const __m256i outside = _mm256_cmpgt_epi64(limbsf, lastlimbf);
      if (!_mm256_testz_si256(outside, outside)) [[unlikely]] {
        alignas(32) int64_t r[4], c[4], l[4];
        V0::store(reinterpret_cast<uint64_t*>(r), V0::flip(restf));
        V0::store(reinterpret_cast<uint64_t*>(c), q);
        int64_t carry = _mm_cvtsi128_si64(_mm256_castsi256_si128(abovecarry));
        for (int lane = 3; lane >= 0; --lane) {
          // rest + carry in [-1, Base + 2).
          const auto rest = static_cast<uint64_t>(r[lane]);
          const int64_t under = carry < 0 && rest == 0;
          const uint64_t sum = rest + static_cast<uint64_t>(carry);
          const int64_t reached = !under && sum >= base.base;
          l[lane] = static_cast<int64_t>(under ? base.base - 1 : reached ? sum - base.base : sum);
          carry = c[lane] + reached - under;
          c[lane] = carry;
        }
        limbs = V0::load(reinterpret_cast<uint64_t*>(l));
        q = V0::load(reinterpret_cast<uint64_t*>(c));
      }
      V0::store(p, limbs);
      above1 = f1;
      above2 = g;
      abovecarry = q;
    }
    group -= count;
  }
  alignas(32) uint64_t a1[4], a2[4], ac[4];
  V0::store(a1, above1);
  V0::store(a2, above2);
  V0::store(ac, abovecarry);
  state = {static_cast<int64_t>(ac[0]), static_cast<__int128>(a1[0]) + a2[1] - bias,
           static_cast<__int128>(a2[0]) - bias};
}

} // namespace

void avx2carrycolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                      const columnsplit& base, columncarry& state) {
  carrygroups<false, false>(x0, x1, x2, groups, base, state);
}

void avx2carrysignedcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state) {
  carrygroups<true, false>(x0, x1, x2, groups, base, state);
}

void avx2carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                          const columnsplit& base, columncarry& state, bool signedsum) {
  if (signedsum)
    carrygroups<true, true>(x0, x1, x2, groups, base, state);
  else
    carrygroups<false, true>(x0, x1, x2, groups, base, state);
}

} // namespace vastreal_internal
