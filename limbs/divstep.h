// Division of a two-word value by an invariant word through a precomputed reciprocal.
// The divisor is normalised (shifted left until its top bit is set); the reciprocal
// v = floor((2^128 - 1) / normal) - 2^64 turns each step into two multiplications and at most
// two corrections, one masked and one rare. No hardware divide in the step.
#pragma once

#include <cstdint>

namespace vastreal_internal {

using uint128 = unsigned __int128;

// A divisor prepared for repeated division.
struct divisor {
  uint64_t value = 0;   // the divisor d
  uint64_t normal = 0;  // d << shift, top bit set
  uint64_t inverse = 0; // floor((2^128 - 1) / normal) - 2^64
  int32_t shift = 0;    // leading zero bits of d
};

// requires d != 0. One 128-by-64-bit division; call it once per vector, not per word.
inline divisor makedivisor(uint64_t d) {
  divisor v;
  v.value = d;
  v.shift = __builtin_clzll(d);
  v.normal = d << v.shift;
  // (2^128 - 1) - 2^64 * normal = (~normal) * 2^64 + (2^64 - 1), and ~normal < normal.
  const uint128 numerator = (static_cast<uint128>(~v.normal) << 64) | ~uint64_t{0};
  v.inverse = static_cast<uint64_t>(numerator / v.normal);
  return v;
}

// The step on normalised operands: q = floor((h * 2^64 + l) / normal), rem = the remainder.
// requires h < normal.
inline uint64_t divstepnormal(uint64_t h, uint64_t l, uint64_t normal, uint64_t inverse,
                              uint64_t& rem) {
  // Candidate from the reciprocal: the true quotient or one above it (then r wraps below 0).
  const uint128 p = static_cast<uint128>(inverse) * h + ((static_cast<uint128>(h) << 64) | l);
  uint64_t q = static_cast<uint64_t>(p >> 64) + 1;
  uint64_t r = l - q * normal;
  // r is the remainder modulo 2^64; it wrapped iff r > low(p). After that fix the candidate
  // is the true quotient or, rarely, one below it.
  const uint64_t over = -static_cast<uint64_t>(r > static_cast<uint64_t>(p));
  q += over;
  r += over & normal;
  if (r >= normal) [[unlikely]] {
    ++q;
    r -= normal;
  }
  rem = r;
  return q;
}

// q = floor((h * 2^64 + l) / d) and rem = the remainder, for any divisor prepared by
// makedivisor. requires h < d.
inline uint64_t divstep(uint64_t h, uint64_t l, const divisor& d, uint64_t& rem) {
  const uint128 t = ((static_cast<uint128>(h) << 64) | l) << d.shift;
  uint64_t r;
  const uint64_t q = divstepnormal(static_cast<uint64_t>(t >> 64), static_cast<uint64_t>(t),
                                   d.normal, d.inverse, r);
  rem = r >> d.shift;
  return q;
}

} // namespace vastreal_internal
