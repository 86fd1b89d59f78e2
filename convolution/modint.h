// Residues modulo the three transform primes m = 2^64 - 2^k + 1 (k = 32, 34, 40) and the
// primitives every transform is built from. A modint is a word in [0, m) of the modulus it
// belongs to; modmul also accepts unreduced words and still returns the exact residue.
// The prime tables moduli[] and primitiveroots[] live in config/radix.h.
#pragma once

#include "config/radix.h"

#include <cstdint>

using modint = uint64_t;

// The modulus all vector and transform code works with; set by usemodulus before each pass.
extern uint64_t modulus;

// requires m one of the three transform primes
inline void usemodulus(uint64_t m) {
  modulus = m;
}

// The k of m = 2^64 - 2^k + 1, read from the high word of m.
inline constexpr int modulusexponent(uint64_t m) {
  const uint32_t high = static_cast<uint32_t>(m >> 32);
  return high == 0xFFFFFFFFu ? 32 : high == 0xFFFFFFFCu ? 34 : 40;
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
  static uint64_t add(uint64_t a, uint64_t b) {
    const uint64_t s = a + b;
    const uint64_t carry = s < a;
    const uint64_t t = s - m;
    const uint64_t borrow = s < m;
    // carry - borrow < 0: the sum was below m, take m back.
    return t + (m & (0 - (borrow & (carry ^ 1))));
  }
  // requires a, b < m
  static uint64_t sub(uint64_t a, uint64_t b) {
    const uint64_t d = a - b;
    return d + (m & (0 - static_cast<uint64_t>(a < b)));
  }
};

static_assert(primeform<32>::m == MODULUS0 && primeform<34>::m == MODULUS1 &&
              primeform<40>::m == MODULUS2);
static_assert(modulusexponent(MODULUS0) == 32 && modulusexponent(MODULUS1) == 34 &&
              modulusexponent(MODULUS2) == 40);

// Calls f(primeform<k>{}) for the k of m and returns its result.
template <class F> inline decltype(auto) withprimeform(uint64_t m, F&& f) {
  switch (modulusexponent(m)) {
  case 32:
    return f(primeform<32>{});
  case 34:
    return f(primeform<34>{});
  default:
    return f(primeform<40>{});
  }
}

// a * b mod m; any words a, b; m one of the three forms.
inline uint64_t modmul(uint64_t a, uint64_t b, uint64_t m) {
  return withprimeform(m, [&](auto form) { return form.mul(a, b); });
}
// (a + b) mod m; requires a, b < m.
inline uint64_t modadd(uint64_t a, uint64_t b, uint64_t m) {
  const uint64_t s = a + b;
  const uint64_t carry = s < a;
  const uint64_t t = s - m;
  const uint64_t borrow = s < m;
  return t + (m & (0 - (borrow & (carry ^ 1))));
}
// (a - b) mod m; requires a, b < m.
inline uint64_t modsub(uint64_t a, uint64_t b, uint64_t m) {
  const uint64_t d = a - b;
  return d + (m & (0 - static_cast<uint64_t>(a < b)));
}

// x^e modulo the current modulus; modpow(x, 0) = 1, also for x = 0.
uint64_t modpow(uint64_t x, uint64_t e);

// Derived operations, all modulo the current modulus.
// x^-1 by Fermat; requires x != 0 (mod modulus).
inline uint64_t modinverse(uint64_t x) {
  return modpow(x, modulus - 2);
}
// -x; requires x < modulus.
inline uint64_t modnegate(uint64_t x) {
  return x == 0 ? 0 : modulus - x;
}
// The residue of any word v: small integers and the other primes need at most one subtraction.
inline uint64_t tomodint(uint64_t v) {
  while (v >= modulus) v -= modulus;
  return v;
}
// 1/2 modulo the current modulus: 2 * ((m >> 1) + 1) = m + 1.
inline uint64_t modhalf() {
  return (modulus >> 1) + 1;
}
// The root of unity of order n (n divides modulus - 1) from the primitive root g: the inverse
// direction (isign <= 0) takes g^((m-1)/n), the forward direction its inverse g^((m-1) -
// (m-1)/n). Remembered per modulus, g, n and direction, since every transform asks again.
uint64_t rootofunity(uint64_t g, uint64_t n, int isign);
