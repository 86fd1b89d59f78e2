// Residues modulo the three transform primes m = 2^64 - 2^k + 1 (k = 32, 34, 40) and the
// primitives every transform is built from. A modint is a word in [0, m) of the modulus it
// belongs to; modmul also accepts unreduced words and still returns the exact residue.
// The prime tables moduli[] and primitiveroots[] live in config/radix.h.
#pragma once

#include "config/assertion.h"
#include "config/radix.h"

#include <cstdint>

namespace vastreal_internal {

using modint = uint64_t;

// The current modulus: modpow (x, e) and primitiveroot () work modulo it, for callers that speak
// of one current prime (the prime toolkit, tests). The transforms and the engines take their
// prime as an argument and never read it; the 64-bit prime engine sets it at the start of each
// of its passes (usemodulus), nowhere else. One per thread (MODULUS0 in a new thread): a task
// on the worker pool that reads it sets it first.
extern constinit thread_local uint64_t modulus;

// requires m one of the three transform primes
inline void usemodulus(uint64_t m) {
  modulus = m;
}

// (a + b) mod m; requires a, b < m. Branch-free: m is taken back by a mask when the sum, with
// its carry, was below m.
inline constexpr uint64_t modadd(uint64_t a, uint64_t b, uint64_t m) {
  const uint64_t s = a + b;
  const uint64_t carry = s < a;
  const uint64_t t = s - m;
  const uint64_t borrow = s < m;
  return t + (m & (0 - (borrow & (carry ^ 1))));
}
// (a - b) mod m; requires a, b < m.
inline constexpr uint64_t modsub(uint64_t a, uint64_t b, uint64_t m) {
  const uint64_t d = a - b;
  return d + (m & (0 - static_cast<uint64_t>(a < b)));
}
// 1/2 modulo an odd m: 2 ((m >> 1) + 1) = m + 1.
inline constexpr uint64_t modhalf(uint64_t m) {
  return (m >> 1) + 1;
}
// 1/3 modulo m when 3 divides m - 1: 3 (2 (m - 1) / 3 + 1) = 2 m + 1.
inline constexpr uint64_t modthird(uint64_t m) {
  return 2 * ((m - 1) / 3) + 1;
}

// Arithmetic modulo the fixed prime 2^64 - 2^K + 1. Kernels pick the form once per call and
// then run with the modulus as a compile-time constant.
template <int K> struct primeform {
  static constexpr int exponent = K;
  static constexpr uint64_t eps = (uint64_t{1} << K) - 1; // 2^64 mod m
  static constexpr uint64_t m = 0 - eps;                  // 2^64 - 2^K + 1

  // Reduces a 128-bit value hi * 2^64 + lo, using 2^64 = eps (mod m).
  // K = 32: with hi = hh * 2^32 + hl and 2^96 = -1, the value is lo - hh + hl * eps; each of
  // the borrow and the carry of that sum is worth -eps or +eps and cannot wrap again; one
  // conditional subtraction of m then ends in [0, m).
  // K = 34, 40, with the multiplications by eps as shifts: w = lo + hi eps = w1 2^64 + w0, where
  // hi eps = (hi >> (64 - K)) 2^64 + (hi << K) - hi and w1 <= eps, as w < 2^(64 + K). Then
  // w1 eps = d 2^64 + y - eps with d = w1 >> (64 - K) and y = (w1 << K) + (eps - w1), whose
  // parts do not overlap. The value is w0 + y + n eps - eps, n = d plus the carry of w0 + y,
  // n eps < 2^(3K - 64) + eps; a carry of that last sum cancels the -eps and leaves a word
  // below n eps, else the sum is at least eps and the result is the sum less eps.
  static uint64_t reduce(unsigned __int128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    const uint64_t lo = static_cast<uint64_t>(v);
    uint64_t r;
    if constexpr (K == 32) {
      const uint64_t hh = hi >> 32, hl = hi & 0xFFFFFFFFu;
      uint64_t t;
      const bool borrow = __builtin_sub_overflow(lo, hh, &t);
      t -= eps & (0 - static_cast<uint64_t>(borrow));
      const bool carry = __builtin_add_overflow(t, (hl << 32) - hl, &r);
      r += eps & (0 - static_cast<uint64_t>(carry));
      return r >= m ? r - m : r;
    } else {
      uint64_t s1, w0, s3;
      const uint64_t c1 = __builtin_add_overflow(lo, hi << K, &s1);
      const uint64_t b2 = __builtin_sub_overflow(s1, hi, &w0);
      const uint64_t w1 = (hi >> (64 - K)) + c1 - b2;
      const uint64_t y = (w1 << K) | (w1 ^ eps);
      const uint64_t n = (w1 >> (64 - K)) + __builtin_add_overflow(w0, y, &s3);
      const bool carry = __builtin_add_overflow(s3, (n << K) - n, &r);
      return carry ? r : r - eps;
    }
  }

  // a * b mod m for any words a, b.
  static uint64_t mul(uint64_t a, uint64_t b) {
    return reduce(static_cast<unsigned __int128>(a) * b);
  }
  // w * 2^64 mod m, the form mulscaled takes a factor in; any word w.
  static uint64_t scaled(uint64_t w) { return reduce(static_cast<unsigned __int128>(w) << 64); }
  // a * w mod m for ws = scaled(w), any word a: the product a ws divided by 2^64 exactly.
  // With q = lo (1 + 2^K) mod 2^64, q m = lo mod 2^64, so a ws - q m = (hi - high(q m)) 2^64,
  // and high(q m) = q - (q >> (64 - K)) - (the carry of lo + (lo << K)); hi - high(q m) lies
  // in (-m, m), as a ws and q m are below 2^64 m.
  static uint64_t mulscaled(uint64_t a, uint64_t ws) {
    const unsigned __int128 v = static_cast<unsigned __int128>(a) * ws;
    const uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
    uint64_t q;
    const uint64_t carry = __builtin_add_overflow(lo, lo << K, &q);
    const uint64_t high = q - (q >> (64 - K)) - carry;
    uint64_t r;
    return __builtin_sub_overflow(hi, high, &r) ? r + m : r;
  }
  // requires a, b < m
  static uint64_t add(uint64_t a, uint64_t b) { return modadd(a, b, m); }
  // requires a, b < m
  static uint64_t sub(uint64_t a, uint64_t b) { return modsub(a, b, m); }
};

static_assert(primeform<32>::m == MODULUS0 && primeform<34>::m == MODULUS1 &&
              primeform<40>::m == MODULUS2);
static_assert(modadd(MODULUS0 - 1, 1, MODULUS0) == 0 && modsub(0, 1, MODULUS0) == MODULUS0 - 1);
static_assert(modadd(modthird(MODULUS2), modadd(modthird(MODULUS2), modthird(MODULUS2), MODULUS2),
                     MODULUS2) == 1);

// The k of m = 2^64 - 2^k + 1 for the three transform primes, 0 for any other word.
inline constexpr int modulusexponent(uint64_t m) {
  return m == MODULUS0 ? 32 : m == MODULUS1 ? 34 : m == MODULUS2 ? 40 : 0;
}

// Calls f(primeform<k>{}) for the k of m and returns its result; m must be one of the three
// transform primes (any other stops the program: its arithmetic has no form here).
template <class F> inline decltype(auto) withprimeform(uint64_t m, F&& f) {
  switch (modulusexponent(m)) {
  case 32:
    return f(primeform<32>{});
  case 34:
    return f(primeform<34>{});
  case 40:
    return f(primeform<40>{});
  default:
    assertionfailed(SOURCE_MODINT, __LINE__, "m is a transform prime");
  }
}

// a * b mod m; any words a, b; m one of the three transform primes.
inline uint64_t modmul(uint64_t a, uint64_t b, uint64_t m) {
  return withprimeform(m, [&](auto form) { return form.mul(a, b); });
}

// x^e mod m; modpow(x, 0, m) = 1, also for x = 0.
uint64_t modpow(uint64_t x, uint64_t e, uint64_t m);
// x^e modulo the current modulus (the engines use the form above).
uint64_t modpow(uint64_t x, uint64_t e);
// x^-1 mod m by Fermat; requires x != 0 (mod m).
inline uint64_t modinverse(uint64_t x, uint64_t m) {
  return modpow(x, m - 2, m);
}
// -x mod m; requires x < m.
inline uint64_t modnegate(uint64_t x, uint64_t m) {
  return x == 0 ? 0 : m - x;
}
// The residue of any word v: small integers and the other primes need at most one subtraction.
inline uint64_t tomodint(uint64_t v, uint64_t m) {
  while (v >= m) v -= m;
  return v;
}
// The root of unity of order n (n divides m - 1) from the primitive root g of m: the inverse
// direction (isign <= 0) takes g^((m-1)/n), the forward direction its inverse g^((m-1) -
// (m-1)/n). Kept in the twiddle cache, since every transform asks again.
uint64_t rootofunity(uint64_t m, uint64_t g, uint64_t n, int isign);

} // namespace vastreal_internal
