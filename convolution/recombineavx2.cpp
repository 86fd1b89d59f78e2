// The recombination four columns at once (AVX2): the lane type of the carry of
// recombinekernels.h, and Garner's mixed radix for columns of residues, with the vector forms of
// the three primes and the 192-bit column assembled with carries from lane compares. The same
// limbs and carry state as the portable conversion and carry of recombine.cpp.
#include "convolution/recombineavx2.h"

#include "convolution/garner.h"
#include "convolution/modvector.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

// The code below is compiled for AVX2; the headers above are not.
#pragma GCC target("avx2")

#include "convolution/recombinekernels.h"

namespace vastreal_internal {

namespace {

using namespace garner;
using namespace carrykernel;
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

// A lane of words below 2^52 as doubles.
[[gnu::always_inline]] inline __m256d todouble(__m256i x) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, broadcast(TWO52BITS))),
                       _mm256_set1_pd(TWO52));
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

// The lanes of the carry: four words in an AVX2 register; a mask is a vector of all-ones lanes.
struct fourwords {
  using vec = __m256i;
  using mask = __m256i;
  static constexpr uint32_t LANES = 4;

  [[gnu::always_inline]] static vec broadcast(uint64_t x) {
    return _mm256_set1_epi64x(static_cast<int64_t>(x));
  }
  [[gnu::always_inline]] static vec zero() { return _mm256_setzero_si256(); }
  [[gnu::always_inline]] static vec load(const uint64_t* p) { return V0::load(p); }
  [[gnu::always_inline]] static void store(uint64_t* p, vec v) { V0::store(p, v); }
  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
  [[gnu::always_inline]] static vec orwords(vec a, vec b) { return _mm256_or_si256(a, b); }
  template <int K> [[gnu::always_inline]] static vec shiftleft(vec x) {
    return _mm256_slli_epi64(x, K);
  }
  template <int K> [[gnu::always_inline]] static vec shiftright(vec x) {
    return _mm256_srli_epi64(x, K);
  }
  [[gnu::always_inline]] static vec sll(vec x, __m128i k) { return _mm256_sll_epi64(x, k); }
  [[gnu::always_inline]] static vec srl(vec x, __m128i k) { return _mm256_srl_epi64(x, k); }
  [[gnu::always_inline]] static vec mul32(vec a, vec b) { return _mm256_mul_epu32(a, b); }
  // The low word of a b.
  [[gnu::always_inline]] static vec mullow(__m256i a, __m256i b) {
    const __m256i ll = _mm256_mul_epu32(a, b);
    const __m256i lh = _mm256_mul_epu32(a, _mm256_srli_epi64(b, 32));
    const __m256i hl = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b);
    return _mm256_add_epi64(ll, _mm256_slli_epi64(_mm256_add_epi64(lh, hl), 32));
  }
  [[gnu::always_inline]] static void product(vec a, vec b, vec& hi, vec& lo) {
    V0::product(a, b, hi, lo);
  }
  [[gnu::always_inline]] static mask below(vec a, vec b) { return V0::below(a, b); }
  [[gnu::always_inline]] static mask above(vec a, vec b) {
    return _mm256_cmpgt_epi64(V0::flip(a), V0::flip(b));
  }
  [[gnu::always_inline]] static mask greater(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
  [[gnu::always_inline]] static mask iszero(vec x) {
    return _mm256_cmpeq_epi64(x, _mm256_setzero_si256());
  }
  // For x 0 or 1 in every lane.
  [[gnu::always_inline]] static mask bitmask(vec x) {
    return _mm256_sub_epi64(_mm256_setzero_si256(), x);
  }
  [[gnu::always_inline]] static mask maskor(mask a, mask b) { return _mm256_or_si256(a, b); }
  [[gnu::always_inline]] static mask maskand(mask a, mask b) { return _mm256_and_si256(a, b); }
  [[gnu::always_inline]] static mask masknot(mask a) {
    return _mm256_xor_si256(a, broadcast(~uint64_t{0}));
  }
  [[gnu::always_inline]] static bool any(mask a) { return !_mm256_testz_si256(a, a); }
  [[gnu::always_inline]] static vec plusone(vec x, mask m) { return _mm256_sub_epi64(x, m); }
  [[gnu::always_inline]] static vec minusone(vec x, mask m) { return _mm256_add_epi64(x, m); }
  [[gnu::always_inline]] static vec addwhere(vec x, mask m, vec y) {
    return _mm256_add_epi64(x, _mm256_and_si256(m, y));
  }
  [[gnu::always_inline]] static vec subwhere(vec x, mask m, vec y) {
    return _mm256_sub_epi64(x, _mm256_and_si256(m, y));
  }
  [[gnu::always_inline]] static vec onewhere(mask m) {
    return _mm256_sub_epi64(_mm256_setzero_si256(), m);
  }
  [[gnu::always_inline]] static vec select(vec a, vec b, mask m) {
    return _mm256_blendv_epi8(a, b, m);
  }
  [[gnu::always_inline]] static vec flip(vec x) { return V0::flip(x); }
  // (a[1], a[2], a[3], b[0]): the lanes one column up, the lowest of the group above entering.
  [[gnu::always_inline]] static vec upone(__m256i a, __m256i b) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(a, b, 0x21), a, 8);
  }

  // (a[2], a[3], b[0], b[1]): the lanes two columns up.
  [[gnu::always_inline]] static vec uptwo(__m256i a, __m256i b) {
    return _mm256_permute2x128_si256(a, b, 0x21);
  }
  [[gnu::always_inline]] static vec firsttwo(uint64_t a0, uint64_t a1) {
    return _mm256_set_epi64x(0, 0, static_cast<int64_t>(a1), static_cast<int64_t>(a0));
  }
  [[gnu::always_inline]] static uint64_t first(vec x) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(x)));
  }

  // The estimate of the digit of Base^2 of c: floor(c / 2^96 * scale - bias).
  [[gnu::always_inline]] static vec estimate(vec c1, vec c2, double scale) {
    const __m256d top = _mm256_add_pd(_mm256_mul_pd(todouble(c2), _mm256_set1_pd(0x1p32)),
                                      todouble(_mm256_srli_epi64(c1, 32)));
    __m256d estimate = _mm256_sub_pd(_mm256_mul_pd(top, _mm256_set1_pd(scale)),
                                     _mm256_set1_pd(COLUMNESTIMATEBIAS));
    estimate = _mm256_round_pd(_mm256_max_pd(estimate, _mm256_setzero_pd()),
                               _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(estimate, _mm256_set1_pd(TWO52))),
                            broadcast(TWO52BITS));
  }

  [[gnu::always_inline]] static void garnercolumn(vec x0, vec x1, vec x2, vec& c0, vec& c1,
                                                  vec& c2) {
    vastreal_internal::garnercolumn(x0, x1, x2, c0, c1, c2);
  }
};

} // namespace

void avx2carrycolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                      const columnsplit& base, columncarry& state) {
  carrygroups<fourwords, false, false>(x0, x1, x2, groups, base, state);
}

void avx2carrysignedcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state) {
  carrygroups<fourwords, true, false>(x0, x1, x2, groups, base, state);
}

void avx2carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                          const columnsplit& base, columncarry& state, bool signedsum) {
  if (signedsum)
    carrygroups<fourwords, true, true>(x0, x1, x2, groups, base, state);
  else
    carrygroups<fourwords, false, true>(x0, x1, x2, groups, base, state);
}

} // namespace vastreal_internal
