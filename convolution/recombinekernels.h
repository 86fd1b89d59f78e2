// The carry of columns into limbs written once over the vector width: the digits of each
// column in radix Base and the carry between columns, as templates on a lane type V that the
// four-lane (recombineavx2.cpp) and eight-lane (recombineavx512.cpp) units define in their
// anonymous namespaces. Every step is exact integer arithmetic but the estimate of the top digit,
// which V makes by the same floating-point formula at either width, so that both widths give the
// same limbs and carry state.
//
// Per column c = c0 + c1 2^64 + c2 2^128 (in the signed form plus 2^31 Base^2): e2 =
// floor(c / Base^2) < 2^32 from a floating-point estimate of c / Base^2 that is e2 or e2 - 1,
// the remainder c - e2 Base^2 corrected where it may be needed; then e1 and e0 by one division
// through the reciprocal of Base, step for step as divstepnormal takes it. The carry runs in the
// lanes too: the digit sums s[k] = f0[k] + f1[k+1] + f2[k+2] split into s mod Base and a carry
// q[k], which the column above takes; only where a limb then leaves [0, Base) (a remainder of 0,
// Base - 2 or Base - 1 taking a carry) are the group's columns carried one by one.
//
// V provides: vec (LANES words) and mask (a set of lanes: all-ones lanes or a mask register);
// broadcast, zero, load, store, add, sub, orwords, shiftleft/shiftright by a constant, sll/srl
// by a count in a register, mul32 (the products of the low 32-bit halves), mullow (the low word
// of a product), product (both words); below and above (unsigned compares), greater (signed),
// iszero, bitmask (the lanes of a word 0 or 1 that are 1), maskor, maskand, masknot, any;
// plusone and minusone (in the lanes of a mask), addwhere and subwhere (x + y, x - y there),
// onewhere (1 there, else 0), select (b there, else a); flip (x ^ 2^63); upone and uptwo (the
// lanes one or two columns up, the lowest of the group above entering); firsttwo (a vector of
// two low lanes, the rest zero), first (lane 0); estimate (the top digit's estimate, e2 or
// e2 - 1, from c1 and c2) and, for columns of residues in place of words, garnercolumn.
//
// Only templates on V live here, so that the units compiled for different instruction sets
// share no inline function: a unit includes the headers below first, then sets its target and
// includes this one.
#pragma once

#include "convolution/recombineavx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace vastreal_internal {

namespace carrykernel {

// q = floor((h 2^64 + l) / Base) and rem, as divstep of limbs/divstep.h. requires h < Base.
template <class V>
[[gnu::always_inline]] inline typename V::vec
divide(typename V::vec h, typename V::vec l, const columnsplit& base, typename V::vec& rem) {
  using vec = typename V::vec;
  const __m128i shift = _mm_cvtsi32_si128(base.shift);
  const __m128i back = _mm_cvtsi32_si128(64 - base.shift);
  const vec normal = V::broadcast(base.normal);
  const vec hs = V::orwords(V::sll(h, shift), V::srl(l, back));
  const vec ls = V::sll(l, shift);
  // The candidate q = high(inverse hs + (hs 2^64 + ls)) + 1 and r = ls - q normal.
  vec phi, plo;
  V::product(V::broadcast(base.inverse), hs, phi, plo);
  plo = V::add(plo, ls);
  phi = V::plusone(V::add(phi, hs), V::below(plo, ls));
  vec q = V::add(phi, V::broadcast(1));
  vec r = V::sub(ls, V::mullow(q, normal));
  // r wrapped (r above the low word of p): one less.
  const auto over = V::below(plo, r);
  q = V::minusone(q, over);
  r = V::addwhere(r, over, normal);
  // Rarely one more.
  const auto more = V::masknot(V::below(r, normal));
  q = V::plusone(q, more);
  r = V::subwhere(r, more, normal);
  rem = V::srl(r, shift);
  return q;
}

// c = e2 Base^2 + e1 Base + e0. requires c < 2^32 Base^2.
template <class V>
[[gnu::always_inline]] inline void
digits(typename V::vec c0, typename V::vec c1, typename V::vec c2, const columnsplit& base,
       typename V::vec& e0, typename V::vec& e1, typename V::vec& e2) {
  using vec = typename V::vec;
  // 1. e = floor(c / 2^96 * scale - bias), e2 or e2 - 1 (c2 < 2^32).
  vec e = V::estimate(c1, c2, base.squarescale);
  // 2. p = e Base^2 (three words), from the 32-bit halves of Base^2.
  const vec bl = V::broadcast(base.squarelow), bh = V::broadcast(base.squarehigh);
  const vec m0 = V::mul32(e, bl), m1 = V::mul32(e, V::template shiftright<32>(bl));
  const vec n0 = V::mul32(e, bh), n1 = V::mul32(e, V::template shiftright<32>(bh));
  const vec p0 = V::add(m0, V::template shiftleft<32>(m1));
  const vec g0 = V::add(n0, V::template shiftleft<32>(n1));
  const vec h = V::plusone(V::template shiftright<32>(m1), V::below(p0, m0));
  const vec p1 = V::add(h, g0);
  const vec p2 =
      V::plusone(V::plusone(V::template shiftright<32>(n1), V::below(g0, n0)), V::below(p1, g0));
  // 3. r = c - p, in [0, 2 Base^2).
  vec r0 = V::sub(c0, p0);
  const auto b0 = V::below(c0, p0);
  const vec t1 = V::sub(c1, p1);
  vec r1 = V::minusone(t1, b0);
  const auto b1 = V::maskor(V::below(c1, p1), V::maskand(b0, V::iszero(t1)));
  const vec r2 = V::minusone(V::sub(c2, p2), b1);
  // 4. r >= Base^2 (r2 = 1, or no borrow from r - Base^2): e + 1 and r - Base^2. Only where e
  // was e2 - 1 (about once in 2^16 columns) or r1 reaches the upper word of Base^2.
  const auto maybe = V::maskor(V::greater(r2, V::zero()), V::above(r1, bh));
  if (V::any(maybe)) [[unlikely]] {
    const vec d0 = V::sub(r0, bl);
    const auto s0 = V::below(r0, bl);
    const vec u1 = V::sub(r1, bh);
    const vec d1 = V::minusone(u1, s0);
    const auto s1 = V::maskor(V::below(r1, bh), V::maskand(s0, V::iszero(u1)));
    const auto over = V::maskor(V::bitmask(r2), V::masknot(s1));
    e = V::plusone(e, over);
    r0 = V::select(r0, d0, over);
    r1 = V::select(r1, d1, over);
  }
  // 5. r = e1 Base + e0 (r1 < Base).
  e2 = e;
  e1 = divide<V>(r1, r0, base, e0);
}

// The offsets of the signed form (as columnsplit's) in every lane.
template <class V> struct columnoffsets {
  typename V::vec o[2][3];
  explicit columnoffsets(const columnsplit& base) {
    for (int s = 0; s < 2; ++s)
      for (int w = 0; w < 3; ++w) o[s][w] = V::broadcast(base.offset[s][w]);
  }
};

// The digits f0, f1 and g = f2 + bias of the columns of group; in the signed form those of c or
// c - M (offsets as in columnsplit). WORDS: x0, x1, x2 hold the column's words c0, c1, c2
// already (a signed column in two's complement), not residues.
template <class V, bool SIGNED, bool WORDS>
[[gnu::always_inline]] inline void
groupdigits(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t group,
            const columnsplit& base, const columnoffsets<V>& offsets, typename V::vec f2bias,
            typename V::vec& f0, typename V::vec& f1, typename V::vec& g) {
  using vec = typename V::vec;
  vec c0, c1, c2, f2;
  if constexpr (WORDS) {
    c0 = V::load(x0 + V::LANES * group);
    c1 = V::load(x1 + V::LANES * group);
    c2 = V::load(x2 + V::LANES * group);
  } else {
    V::garnercolumn(V::load(x0 + V::LANES * group), V::load(x1 + V::LANES * group),
                    V::load(x2 + V::LANES * group), c0, c1, c2);
  }
  if constexpr (SIGNED) {
    // c + 2^31 Base^2, or (c - M) + 2^31 Base^2 where c >= M/2 (modulo 2^192); a column in
    // words is its own value already.
    vec o0 = offsets.o[0][0], o1 = offsets.o[0][1], o2 = offsets.o[0][2];
    if constexpr (!WORDS) {
      const auto sign = V::greater(V::zero(), c2);
      o0 = V::select(o0, offsets.o[1][0], sign);
      o1 = V::select(o1, offsets.o[1][1], sign);
      o2 = V::select(o2, offsets.o[1][2], sign);
    }
    c0 = V::add(c0, o0);
    const auto k0 = V::below(c0, o0);
    const vec t1 = V::add(c1, o1);
    const auto k1 = V::below(t1, o1);
    c1 = V::plusone(t1, k0);
    const auto k2 = V::maskand(k0, V::iszero(c1));
    c2 = V::plusone(V::plusone(V::add(c2, o2), k1), k2);
  }
  digits<V>(c0, c1, c2, base, f0, f1, f2);
  g = V::add(f2, f2bias);
}

// The limbs of columns [0, LANES groups), from the last group to the first.
template <class V, bool SIGNED, bool WORDS>
void carrygroups(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                 const columnsplit& base, columncarry& state) {
  using vec = typename V::vec;
  constexpr uint32_t LANES = V::LANES;
  const vec vbase = V::broadcast(base.base);
  const vec lastlimbf = V::flip(V::broadcast(base.base - 1));
  // The digit f2 enters the sums as g = f2 + bias, with bias Base in the signed form: the sums
  // are then not negative, and their carries one above the true ones.
  const uint64_t bias = SIGNED ? base.base : 0;
  const vec f2bias = V::broadcast(SIGNED ? base.base - (uint64_t{1} << 31) : 0);
  const columnoffsets<V> offsets(base);
  // The group above: its f1, its g and its carries. From the state: pending split into an f1
  // below Base and a rest taken as the g of two columns up, next as the g of the column above.
  const __int128 low = std::min<__int128>(std::max<__int128>(state.pending, 0), base.base - 1);
  vec above1 = V::firsttwo(static_cast<uint64_t>(low), 0);
  vec above2 = V::firsttwo(static_cast<uint64_t>(state.next + bias),
                           static_cast<uint64_t>(state.pending - low + bias));
  vec abovecarry = V::firsttwo(static_cast<uint64_t>(state.carry), 0);
  // Two groups converted at once where there are two, so that their chains overlap.
  for (uint32_t group = groups; group > 0;) {
    vec d0[2], d1[2], dg[2];
    const uint32_t count = group >= 2 ? 2 : 1;
    groupdigits<V, SIGNED, WORDS>(x0, x1, x2, group - 1, base, offsets, f2bias, d0[0], d1[0],
                                  dg[0]);
    if (count == 2)
      groupdigits<V, SIGNED, WORDS>(x0, x1, x2, group - 2, base, offsets, f2bias, d0[1], d1[1],
                                    dg[1]);
    for (uint32_t j = 0; j < count; ++j) {
      uint64_t* p = x0 + LANES * (group - 1 - j);
      const vec f0 = d0[j], f1 = d1[j], g = dg[j];
      // 1. u = f0[k] + f1[k+1] + g[k+2] (below 3 Base + 2^32) as q Base + rest, by two wraps and
      // three comparisons; the wrap of a sum at 2^64 > Base takes one Base off. The sums are kept
      // flipped, so that each wrap and each comparison with Base is one signed compare.
      const vec f0f = V::flip(f0);
      vec restf = V::add(f0f, V::upone(f1, above1));
      auto over = V::greater(f0f, restf);
      vec q = V::onewhere(over);
      restf = V::subwhere(restf, over, vbase);
      over = V::greater(restf, lastlimbf);
      restf = V::subwhere(restf, over, vbase);
      q = V::plusone(q, over);
      const vec before = restf;
      restf = V::add(restf, V::uptwo(g, above2));
      over = V::greater(before, restf);
      restf = V::subwhere(restf, over, vbase);
      q = V::plusone(q, over);
      for (int step = 0; step < 2; ++step) {
        over = V::greater(restf, lastlimbf);
        restf = V::subwhere(restf, over, vbase);
        q = V::plusone(q, over);
      }
      if constexpr (SIGNED) q = V::sub(q, V::broadcast(1));
      // 2. Each limb takes the carry q of the column below it in the lane above; where a limb
      // leaves [0, Base) that carry changes, and the group is carried column by column.
      const vec limbsf = V::add(restf, V::upone(q, abovecarry));
      vec limbs = V::flip(limbsf);
      if (V::any(V::greater(limbsf, lastlimbf))) [[unlikely]] {
        alignas(64) int64_t r[LANES], c[LANES], l[LANES];
        V::store(reinterpret_cast<uint64_t*>(r), V::flip(restf));
        V::store(reinterpret_cast<uint64_t*>(c), q);
        auto carry = static_cast<int64_t>(V::first(abovecarry));
        for (int lane = LANES - 1; lane >= 0; --lane) {
          // rest + carry in [-1, Base + 2).
          const auto rest = static_cast<uint64_t>(r[lane]);
          const int64_t under = carry < 0 && rest == 0;
          const uint64_t sum = rest + static_cast<uint64_t>(carry);
          const int64_t reached = !under && sum >= base.base;
          l[lane] = static_cast<int64_t>(under ? base.base - 1 : reached ? sum - base.base : sum);
          carry = c[lane] + reached - under;
          c[lane] = carry;
        }
        limbs = V::load(reinterpret_cast<uint64_t*>(l));
        q = V::load(reinterpret_cast<uint64_t*>(c));
      }
      V::store(p, limbs);
      above1 = f1;
      above2 = g;
      abovecarry = q;
    }
    group -= count;
  }
  alignas(64) uint64_t a1[LANES], a2[LANES], ac[LANES];
  V::store(a1, above1);
  V::store(a2, above2);
  V::store(ac, abovecarry);
  state = {static_cast<int64_t>(ac[0]), static_cast<__int128>(a1[0]) + a2[1] - bias,
           static_cast<__int128>(a2[0]) - bias};
}

} // namespace carrykernel

} // namespace vastreal_internal
