// The constants of the double-precision transform primes (doubletransform.h), shared by
// their AVX2 and AVX-512 kernels: generators and roots, the factors 1/n, and those of the mixed
// radix (Garner) that joins the three residues of a column. All computed at compile time and
// checked there.
#pragma once

#include "convolution/doubletransform.h"
#include "convolution/modint.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vastreal_internal {

namespace doubleprime {

using uint128 = unsigned __int128;

constexpr const uint64_t* PRIMES = DOUBLEPRIMES;
constexpr uint64_t GENERATORS[NDOUBLEPRIMES] = {5, 29, 14, 7};
// Every prime is 1 modulo 3 2^25.
constexpr int TWOPOWER = 25;

constexpr uint64_t mulmodc(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<uint128>(a) * b % m);
}
constexpr uint64_t powmodc(uint64_t x, uint64_t e, uint64_t m) {
  uint64_t r = 1;
  for (x %= m; e != 0; e >>= 1, x = mulmodc(x, x, m))
    if (e & 1) r = mulmodc(r, x, m);
  return r;
}
constexpr uint64_t inversec(uint64_t x, uint64_t m) {
  return powmodc(x, m - 2, m);
}

static_assert(PRIMES[0] > PRIMES[1] && PRIMES[1] > PRIMES[2] && PRIMES[2] > PRIMES[3] &&
              PRIMES[0] < (uint64_t{1} << 50));
static_assert(DOUBLEMAXLENGTH == uint64_t{3} << TWOPOWER);
static_assert((PRIMES[0] - 1) % DOUBLEMAXLENGTH == 0 && (PRIMES[1] - 1) % DOUBLEMAXLENGTH == 0 &&
              (PRIMES[2] - 1) % DOUBLEMAXLENGTH == 0 && (PRIMES[3] - 1) % DOUBLEMAXLENGTH == 0);
// Each generator is neither a square nor a cube, so that g^((p - 1) / n) has order n for every
// n dividing 3 2^25.
constexpr bool generates(int k) {
  const uint64_t p = PRIMES[k], g = GENERATORS[k];
  return powmodc(g, (p - 1) / 2, p) != 1 && powmodc(g, (p - 1) / 3, p) != 1;
}
static_assert(generates(0) && generates(1) && generates(2) && generates(3));

// Mixed radix (Garner) for the three primes: c = x0 + p0 v1 + p0 p1 v2.
constexpr uint64_t INV0MOD1 = inversec(PRIMES[0] % PRIMES[1], PRIMES[1]);
constexpr uint64_t P0MOD2 = PRIMES[0] % PRIMES[2];
constexpr uint64_t INV01MOD2 =
    inversec(mulmodc(PRIMES[0] % PRIMES[2], PRIMES[1] % PRIMES[2], PRIMES[2]), PRIMES[2]);
static_assert(mulmodc(INV0MOD1, PRIMES[0] % PRIMES[1], PRIMES[1]) == 1);
// With the fourth: + p0 p1 p2 v3.
constexpr uint64_t P0MOD3 = PRIMES[0] % PRIMES[3];
constexpr uint64_t P01MOD3 = mulmodc(PRIMES[0] % PRIMES[3], PRIMES[1] % PRIMES[3], PRIMES[3]);
constexpr uint64_t INV012MOD3 =
    inversec(mulmodc(P01MOD3, PRIMES[2] % PRIMES[3], PRIMES[3]), PRIMES[3]);

// Q = p0 p1 p2 and floor(Q / 2) in mixed radix: a column above it stands for column - Q.
constexpr uint128 P01 = static_cast<uint128>(PRIMES[0]) * PRIMES[1];
// Q / 2 = (p0 p1 / 2) p2 + ... : its digits (h0, h1, h2) with h0 < p0, h1 < p1, h2 < p2.
struct mixedhalf {
  uint64_t h0, h1, h2;
};
constexpr mixedhalf halfofq() {
  // Q is odd; floor(Q / 2) = (Q - 1) / 2. Digits of (Q - 1) / 2 from the top: Q - 1 = p0 p1 p2
  // - 1 = (p0 - 1) + p0 (p1 - 1) + p0 p1 (p2 - 1), halved digit by digit with the remainders
  // carried down (each digit is even or odd; an odd upper digit adds half a radix below).
  uint64_t d0 = PRIMES[0] - 1, d1 = PRIMES[1] - 1, d2 = PRIMES[2] - 1;
  uint64_t h2 = d2 / 2;
  uint128 r1 = static_cast<uint128>(d2 % 2) * PRIMES[1] + d1; // < 2 p1
  uint64_t h1 = static_cast<uint64_t>(r1 / 2);
  uint128 r0 = static_cast<uint128>(r1 % 2) * PRIMES[0] + d0;
  uint64_t h0 = static_cast<uint64_t>(r0 / 2);
  return {h0, h1, h2};
}
constexpr mixedhalf HALF = halfofq();
static_assert(HALF.h0 < PRIMES[0] && HALF.h1 < PRIMES[1] && HALF.h2 < PRIMES[2]);
// For the four primes: every p - 1 is even, so floor(Q p3 / 2) = (Q p3 - 1) / 2 has the digits
// (p_k - 1) / 2.
constexpr uint64_t HALF4[NDOUBLEPRIMES] = {(PRIMES[0] - 1) / 2, (PRIMES[1] - 1) / 2,
                                           (PRIMES[2] - 1) / 2, (PRIMES[3] - 1) / 2};

// The words of Q = p0 p1 p2 < 2^150.
constexpr uint128 QLOW = static_cast<uint128>(static_cast<uint64_t>(P01)) * PRIMES[2];
constexpr uint128 QHIGH = static_cast<uint128>(static_cast<uint64_t>(P01 >> 64)) * PRIMES[2];
constexpr uint128 QMIDDLE = (QLOW >> 64) + static_cast<uint64_t>(QHIGH);
constexpr uint64_t QWORDS[3] = {static_cast<uint64_t>(QLOW), static_cast<uint64_t>(QMIDDLE),
                                static_cast<uint64_t>((QHIGH >> 64) + (QMIDDLE >> 64))};
// The words of Q p3 modulo 2^192.
struct words3 {
  uint64_t w[3];
};
constexpr words3 qtimesp3() {
  const uint128 low = static_cast<uint128>(QWORDS[0]) * PRIMES[3];
  const uint128 middle = static_cast<uint128>(QWORDS[1]) * PRIMES[3] + (low >> 64);
  const uint128 high = static_cast<uint128>(QWORDS[2]) * PRIMES[3] + (middle >> 64);
  return {{static_cast<uint64_t>(low), static_cast<uint64_t>(middle), static_cast<uint64_t>(high)}};
}
constexpr words3 Q4WORDS = qtimesp3();

// The residue w of x as the signed value in (-p/2, p/2].
inline double signedresidue(uint64_t w, uint64_t p) {
  return w > p / 2 ? -static_cast<double>(p - w) : static_cast<double>(w);
}

// The root of order n (dividing 3 2^25) of prime k, or its inverse.
constexpr uint64_t rootof(int k, uint64_t n, bool inverse) {
  const uint64_t p = PRIMES[k];
  const uint64_t w = powmodc(GENERATORS[k], (p - 1) / n, p);
  return inverse ? inversec(w, p) : w;
}

// The cube roots of unity of each prime, forward and inverse.
constexpr uint64_t OMEGA[NDOUBLEPRIMES] = {rootof(0, 3, false), rootof(1, 3, false),
                                           rootof(2, 3, false), rootof(3, 3, false)};
constexpr uint64_t NU[NDOUBLEPRIMES] = {rootof(0, 3, true), rootof(1, 3, true), rootof(2, 3, true),
                                        rootof(3, 3, true)};
// 2^32, 1/2 and 1/3 modulo each prime.
constexpr uint64_t SHIFT32[NDOUBLEPRIMES] = {
    (uint64_t{1} << 32) % PRIMES[0], (uint64_t{1} << 32) % PRIMES[1],
    (uint64_t{1} << 32) % PRIMES[2], (uint64_t{1} << 32) % PRIMES[3]};
constexpr uint64_t HALFINV[NDOUBLEPRIMES] = {modhalf(PRIMES[0]), modhalf(PRIMES[1]),
                                             modhalf(PRIMES[2]), modhalf(PRIMES[3])};
constexpr uint64_t THIRDINV[NDOUBLEPRIMES] = {modthird(PRIMES[0]), modthird(PRIMES[1]),
                                              modthird(PRIMES[2]), modthird(PRIMES[3])};
static_assert(mulmodc(THIRDINV[0], 3, PRIMES[0]) == 1 && mulmodc(THIRDINV[1], 3, PRIMES[1]) == 1 &&
              mulmodc(THIRDINV[2], 3, PRIMES[2]) == 1 && mulmodc(THIRDINV[3], 3, PRIMES[3]) == 1 &&
              mulmodc(HALFINV[2], 2, PRIMES[2]) == 1 && mulmodc(HALFINV[3], 2, PRIMES[3]) == 1);

// 1/n modulo prime k for n = 2^j or 3 2^j: 3^-t 2^-j from the powers of 1/2.
constexpr uint64_t halfpower(int k, int j) {
  return powmodc(HALFINV[k], static_cast<uint64_t>(j), PRIMES[k]);
}
template <int K, std::size_t... J> constexpr auto halfpowers(std::index_sequence<J...>) {
  return std::array<uint64_t, sizeof...(J)>{halfpower(K, static_cast<int>(J))...};
}
constexpr std::array<uint64_t, 64> HALFPOWERS[NDOUBLEPRIMES] = {
    halfpowers<0>(std::make_index_sequence<64>()), halfpowers<1>(std::make_index_sequence<64>()),
    halfpowers<2>(std::make_index_sequence<64>()), halfpowers<3>(std::make_index_sequence<64>())};

inline uint64_t inverseoflength(uint64_t n, int k) {
  const bool third = n % 3 == 0;
  const uint64_t r = HALFPOWERS[k][std::countr_zero(third ? n / 3 : n)];
  return third ? mulmodc(r, THIRDINV[k], PRIMES[k]) : r;
}

} // namespace doubleprime

} // namespace vastreal_internal
