// The constants of the Chinese-remainder recombination in mixed radix (Garner), derived at
// compile time from the three transform primes m0 > m1 > m2.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

namespace garner {

using uint128 = unsigned __int128;
using form0 = primeform<32>;
using form1 = primeform<34>;
using form2 = primeform<40>;
inline constexpr uint64_t M0 = form0::m, M1 = form1::m, M2 = form2::m;

constexpr uint64_t mulmodconst(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<uint128>(a) * b % m);
}

constexpr uint64_t inverseconst(uint64_t x, uint64_t m) {
  uint64_t r = 1, e = m - 2;
  for (x %= m; e != 0; e >>= 1, x = mulmodconst(x, x, m))
    if (e & 1) r = mulmodconst(r, x, m);
  return r;
}

// 1/m0 mod m1 and 1/(m0 m1) mod m2; m0 m1 in two words.
inline constexpr uint64_t M0MOD1 = M0 % M1;
inline constexpr uint64_t INVERSE0MOD1 = inverseconst(M0MOD1, M1);
inline constexpr uint64_t M01MOD2 = mulmodconst(M0 % M2, M1 % M2, M2);
inline constexpr uint64_t INVERSE01MOD2 = inverseconst(M01MOD2, M2);
// The same inverses times 2^64, the form in which the vector products by a fixed factor take it.
inline constexpr uint64_t INVERSE0MOD1SCALED = mulmodconst(INVERSE0MOD1, form1::eps, M1);
inline constexpr uint64_t INVERSE01MOD2SCALED = mulmodconst(INVERSE01MOD2, form2::eps, M2);
inline constexpr uint128 M01 = static_cast<uint128>(M0) * M1;
inline constexpr uint64_t M01LOW = static_cast<uint64_t>(M01);
inline constexpr uint64_t M01HIGH = static_cast<uint64_t>(M01 >> 64);
// M = m0 m1 m2 in three words; a column at or above M/2 (top word at or above 2^63) is negative.
inline constexpr uint128 M01M2LOW = static_cast<uint128>(M01LOW) * M2;
inline constexpr uint128 M01M2HIGH = static_cast<uint128>(M01HIGH) * M2 + (M01M2LOW >> 64);
inline constexpr uint64_t MWORDS[3] = {static_cast<uint64_t>(M01M2LOW),
                                       static_cast<uint64_t>(M01M2HIGH),
                                       static_cast<uint64_t>(M01M2HIGH >> 64)};
static_assert(MWORDS[2] >> 63 == 1, "M/2 lies in the top word");
static_assert(mulmodconst(INVERSE0MOD1, M0MOD1, M1) == 1);
static_assert(mulmodconst(INVERSE01MOD2, M01MOD2, M2) == 1);
static_assert(M0 > M1 && M0 - M1 < M1, "a residue modulo m0 needs one subtraction modulo m1");

} // namespace garner

} // namespace vastreal_internal
