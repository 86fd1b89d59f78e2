// The residue of a block of 64 limbs l[0 .. 64) is sum l[i] W[i] with W[i] = Base^(63 - i) mod m,
// the powers held as two digits of 52 bits (W = w0 + w1 2^52, w1 below 2^9) and each limb split
// the same way (l = a + b 2^52, b below 2^12). The 52-bit multiply-adds give the low and high
// 52 bits of each digit product, every one below 2^52, into seven lane sums at three weights
// (2^0, 2^52, 2^104) that hold the block's 192 such terms without overflow; the lanes are then
// summed and the block joins the residue as a digit of Horner's rule in Base^64.
#include "convolution/residueavx512.h"

// GCC 12's AVX-512 intrinsics fill the unused operand of their masked builtins with a
// self-initialised value, which its uninitialised-use warnings report in every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace vastreal_internal {

// The code below is compiled for AVX-512 F and IFMA; the shared headers above are not.
#pragma GCC target("avx512f,avx512ifma")

namespace {

using uint128 = unsigned __int128;

constexpr int DIGITBITS = 52;
constexpr uint64_t DIGITMASK = (uint64_t{1} << DIGITBITS) - 1;
constexpr int LANES = 8;
constexpr int VECTORS = RESIDUEBLOCK / LANES;
static_assert(RESIDUEBLOCK % LANES == 0 && RESIDUESTEP == 16 && RESIDUEBLOCK == 4 * RESIDUESTEP,
              "the block's powers come from four steps of the context's powers");
// A power's upper digit is below 2^(61 - 52), a limb's below 2^12, so that every digit product's
// low or high part is below 2^52; the 3 RESIDUEBLOCK of them at one weight then sum below 2^64.
static_assert(CHECKPRIMEBITS - DIGITBITS <= 9 &&
                  3 * RESIDUEBLOCK < (uint64_t{1} << (64 - DIGITBITS)),
              "the sums of a block fit a word");

} // namespace

uint64_t avx512limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count) {
  // W[i] = Base^(63 - i): Base^(16 q + j) = power[j] Base^(16 q).
  const auto mul = [&](uint64_t x, uint64_t y) {
    return checkreduce(c, static_cast<uint128>(x) * y);
  };
  uint64_t step[4];
  step[0] = 1;
  step[1] = c.power[RESIDUESTEP];
  step[2] = mul(step[1], step[1]);
  step[3] = mul(step[2], step[1]);
  const uint64_t blockpower = mul(step[2], step[2]);
  const uint64_t t104 = mul(uint64_t{1} << DIGITBITS, uint64_t{1} << DIGITBITS);
  // The 64 products are independent of each other.
  alignas(64) uint64_t low[RESIDUEBLOCK], high[RESIDUEBLOCK];
  for (int q = 0; q < 4; ++q)
    for (int j = 0; j < RESIDUESTEP; ++j) {
      const uint64_t w = mul(c.power[j], step[q]);
      const int at = static_cast<int>(RESIDUEBLOCK) - 1 - (RESIDUESTEP * q + j);
      low[at] = w & DIGITMASK;
      high[at] = w >> DIGITBITS;
    }
  __m512i w0[VECTORS], w1[VECTORS];
  for (int t = 0; t < VECTORS; ++t) {
    w0[t] = _mm512_load_si512(low + LANES * t);
    w1[t] = _mm512_load_si512(high + LANES * t);
  }
  const __m512i mask = _mm512_set1_epi64(static_cast<int64_t>(DIGITMASK));
  for (uint64_t i = 0; i < count; i += RESIDUEBLOCK) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i s0 = zero, s52a = zero, s52b = zero, s52c = zero, s104a = zero, s104b = zero,
            s104c = zero;
    for (int t = 0; t < VECTORS; ++t) {
      const __m512i l = _mm512_loadu_si512(p + i + LANES * t);
      const __m512i a = _mm512_and_si512(l, mask);
      const __m512i b = _mm512_srli_epi64(l, DIGITBITS);
      s0 = _mm512_madd52lo_epu64(s0, a, w0[t]);
      s52a = _mm512_madd52hi_epu64(s52a, a, w0[t]);
      s52b = _mm512_madd52lo_epu64(s52b, a, w1[t]);
      s52c = _mm512_madd52lo_epu64(s52c, b, w0[t]);
      s104a = _mm512_madd52hi_epu64(s104a, a, w1[t]);
      s104b = _mm512_madd52hi_epu64(s104b, b, w0[t]);
      s104c = _mm512_madd52lo_epu64(s104c, b, w1[t]);
    }
    const auto sum = [](__m512i x) { return static_cast<uint64_t>(_mm512_reduce_add_epi64(x)); };
    const uint64_t x0 = sum(s0);
    const uint64_t x52 = sum(_mm512_add_epi64(_mm512_add_epi64(s52a, s52b), s52c));
    const uint64_t x104 = sum(_mm512_add_epi64(_mm512_add_epi64(s104a, s104b), s104c));
    // Below 2^122 + 2^112 + 2^121 + 2^58.
    r = checkreduce(c, static_cast<uint128>(r) * blockpower +
                           (static_cast<uint128>(x52) << DIGITBITS) +
                           static_cast<uint128>(x104) * t104 + x0);
  }
  return r;
}

} // namespace vastreal_internal
