// The carry of columns given as their words into limbs, eight columns at once (AVX-512F and
// DQ): the lane type of the carry of recombinekernels.h, which then takes on eight lanes the
// steps it takes on four, so that its digits, limbs and carry state are the same. Its masks are
// mask registers, and the unsigned compares of AVX-512 stand in for the four-lane compares of
// flipped words, with the same outcomes.
#include "convolution/recombineavx512.h"

// GCC 12's AVX-512 intrinsics fill the unused operand of their masked builtins with a
// self-initialised value, which its uninitialised-use warnings report in every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "convolution/recombineavx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

// The code below is compiled for AVX-512 F and DQ; the headers above are not.
#pragma GCC target("avx512f,avx512dq")

#include "convolution/recombinekernels.h"

namespace vastreal_internal {

namespace {

using namespace carrykernel;

// The lanes of the carry: eight words in an AVX-512 register; a mask is a mask register.
struct eightwords {
  using vec = __m512i;
  using mask = __mmask8;
  static constexpr uint32_t LANES = 8;
  static constexpr uint64_t SIGN = uint64_t{1} << 63;

  [[gnu::always_inline]] static vec broadcast(uint64_t x) {
    return _mm512_set1_epi64(static_cast<int64_t>(x));
  }
  [[gnu::always_inline]] static vec zero() { return _mm512_setzero_si512(); }
  [[gnu::always_inline]] static vec one() { return broadcast(1); }
  [[gnu::always_inline]] static vec load(const uint64_t* p) { return _mm512_loadu_si512(p); }
  [[gnu::always_inline]] static void store(uint64_t* p, vec v) { _mm512_storeu_si512(p, v); }
  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm512_add_epi64(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm512_sub_epi64(a, b); }
  [[gnu::always_inline]] static vec orwords(vec a, vec b) { return _mm512_or_si512(a, b); }
  template <int K> [[gnu::always_inline]] static vec shiftleft(vec x) {
    return _mm512_slli_epi64(x, K);
  }
  template <int K> [[gnu::always_inline]] static vec shiftright(vec x) {
    return _mm512_srli_epi64(x, K);
  }
  [[gnu::always_inline]] static vec sll(vec x, __m128i k) { return _mm512_sll_epi64(x, k); }
  [[gnu::always_inline]] static vec srl(vec x, __m128i k) { return _mm512_srl_epi64(x, k); }
  [[gnu::always_inline]] static vec mul32(vec a, vec b) { return _mm512_mul_epu32(a, b); }
  [[gnu::always_inline]] static vec mullow(vec a, vec b) { return _mm512_mullo_epi64(a, b); }

  // The 128-bit products of the lanes from four 32 x 32-bit partial products.
  [[gnu::always_inline]] static void product(vec a, vec b, vec& hi, vec& lo) {
    const vec ah = _mm512_srli_epi64(a, 32), bh = _mm512_srli_epi64(b, 32);
    const vec ll = _mm512_mul_epu32(a, b), lh = _mm512_mul_epu32(a, bh);
    const vec hl = _mm512_mul_epu32(ah, b), hh = _mm512_mul_epu32(ah, bh);
    const vec low32 = broadcast(0xFFFFFFFFu);
    // Neither sum can wrap: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
    const vec t = _mm512_add_epi64(lh, _mm512_srli_epi64(ll, 32));
    const vec u = _mm512_add_epi64(hl, _mm512_and_si512(t, low32));
    lo = _mm512_mask_blend_epi32(0xAAAA, ll, _mm512_slli_epi64(u, 32));
    hi = _mm512_add_epi64(hh, _mm512_add_epi64(_mm512_srli_epi64(t, 32), _mm512_srli_epi64(u, 32)));
  }

  [[gnu::always_inline]] static mask below(vec a, vec b) { return _mm512_cmplt_epu64_mask(a, b); }
  [[gnu::always_inline]] static mask above(vec a, vec b) { return _mm512_cmpgt_epu64_mask(a, b); }
  [[gnu::always_inline]] static mask greater(vec a, vec b) { return _mm512_cmpgt_epi64_mask(a, b); }
  [[gnu::always_inline]] static mask iszero(vec x) {
    return _mm512_cmpeq_epi64_mask(x, _mm512_setzero_si512());
  }
  [[gnu::always_inline]] static mask bitmask(vec x) {
    return _mm512_cmpneq_epi64_mask(x, _mm512_setzero_si512());
  }
  [[gnu::always_inline]] static mask maskor(mask a, mask b) { return a | b; }
  [[gnu::always_inline]] static mask maskand(mask a, mask b) { return a & b; }
  [[gnu::always_inline]] static mask masknot(mask a) { return static_cast<mask>(~a); }
  [[gnu::always_inline]] static bool any(mask a) { return a != 0; }
  [[gnu::always_inline]] static vec plusone(vec x, mask m) {
    return _mm512_mask_add_epi64(x, m, x, one());
  }
  [[gnu::always_inline]] static vec minusone(vec x, mask m) {
    return _mm512_mask_sub_epi64(x, m, x, one());
  }
  [[gnu::always_inline]] static vec addwhere(vec x, mask m, vec y) {
    return _mm512_mask_add_epi64(x, m, x, y);
  }
  [[gnu::always_inline]] static vec subwhere(vec x, mask m, vec y) {
    return _mm512_mask_sub_epi64(x, m, x, y);
  }
  [[gnu::always_inline]] static vec onewhere(mask m) { return _mm512_maskz_mov_epi64(m, one()); }
  [[gnu::always_inline]] static vec select(vec a, vec b, mask m) {
    return _mm512_mask_mov_epi64(a, m, b);
  }
  // x ^ 2^63: orders as signed the way x orders as unsigned.
  [[gnu::always_inline]] static vec flip(vec x) { return _mm512_xor_si512(x, broadcast(SIGN)); }

  // (a[1..7], b[0]): the lanes one column up, the lowest of the group above entering.
  [[gnu::always_inline]] static vec upone(vec a, vec b) { return _mm512_alignr_epi64(b, a, 1); }
  // (a[2..7], b[0], b[1]): the lanes two columns up.
  [[gnu::always_inline]] static vec uptwo(vec a, vec b) { return _mm512_alignr_epi64(b, a, 2); }
  [[gnu::always_inline]] static vec firsttwo(uint64_t a0, uint64_t a1) {
    return _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<int64_t>(a1), static_cast<int64_t>(a0));
  }
  [[gnu::always_inline]] static uint64_t first(vec x) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(x)));
  }

  // The estimate of the digit of Base^2 of c: floor(c / 2^96 * scale - bias) (c2 < 2^32; the
  // conversions are exact).
  [[gnu::always_inline]] static vec estimate(vec c1, vec c2, double scale) {
    const __m512d top = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepu64_pd(c2), _mm512_set1_pd(0x1p32)),
                                      _mm512_cvtepu64_pd(_mm512_srli_epi64(c1, 32)));
    const __m512d estimate = _mm512_sub_pd(_mm512_mul_pd(top, _mm512_set1_pd(scale)),
                                           _mm512_set1_pd(COLUMNESTIMATEBIAS));
    return _mm512_cvttpd_epu64(_mm512_roundscale_pd(_mm512_max_pd(estimate, _mm512_setzero_pd()),
                                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  }
};

} // namespace

void avx512carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state, bool signedsum) {
  if (signedsum)
    carrygroups<eightwords, true, true>(x0, x1, x2, groups, base, state);
  else
    carrygroups<eightwords, false, true>(x0, x1, x2, groups, base, state);
}

} // namespace vastreal_internal
