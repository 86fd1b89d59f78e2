// The Chudnovsky series for 1/pi and its binary splitting, shared by the library's pi
// (number/pi.cpp, exact sums) and the pi program's method 0 (program/chudnovsky.cpp, sums at the
// working precision):
//   1/pi = 12 / 640320^(3/2) * sum_n (-1)^n (6n)! (A + B n) / ((3n)! (n!)^3 640320^(3n)),
// A = 13591409, B = 545140134, in the terms a(n) = (-1)^n (A + B n), p(n) = (6n-1)(2n-1)(6n-5)
// and q(n) = C n^3 with C = 640320^3 / 24, p(0) = q(0) = 1, so that term n is
// a(n) p(0)...p(n) / (q(0)...q(n)) and pi = 53360 sqrt(640320) Q / T over the sums of all terms.
// The handles of the constants carry a precision, EXACT or finite; every term and sum formed
// from them has at most that precision. The caller keeps the constants and counts the work.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

namespace vastreal_internal {

inline constexpr uint64_t SERIESA = 13591409;
inline constexpr uint64_t SERIESB = 545140134;
// C = 640320^3 / 24 = 10939058860032000, made on handles as the exact product of two factors
// that fit a signed 32-bit integer.
inline constexpr int32_t SERIESCFACTOR1 = 101568000;
inline constexpr int32_t SERIESCFACTOR2 = 107701824;
inline constexpr uint64_t SERIESC = uint64_t{SERIESCFACTOR1} * SERIESCFACTOR2;
// pi = PIFACTOR sqrt(SQRTARGUMENT) Q / T, PIFACTOR = 640320^(3/2) / (12 sqrt(640320)).
inline constexpr int32_t SQRTARGUMENT = 640320;
inline constexpr int32_t PIFACTOR = 53360;
static_assert(uint64_t{SQRTARGUMENT} * SQRTARGUMENT * SQRTARGUMENT / 24 == SERIESC &&
              uint64_t{SQRTARGUMENT} * SQRTARGUMENT * SQRTARGUMENT % 24 == 0);
static_assert(12 * PIFACTOR == SQRTARGUMENT);

// Terms per nat of accuracy: just below 1 / ln(640320^3 / 1728) = 0.030623697496693213, the
// terms shrinking by 640320^3 / 1728 = 151931373056000 each (about 14.18 decimal digits).
inline constexpr double TERMSPERNAT = 0.03062369749669182;

// The terms whose accuracy reaches nats nats, by TERMSPERNAT, truncated.
inline uint32_t seriesterms(double nats) {
  return static_cast<uint32_t>(nats * TERMSPERNAT);
}

// The constants of the terms as handles of one precision.
struct seriesconstants {
  vastreal a, b, c, one, two, five, six;
};

// The constants A, B, C, 1, 2, 5 and 6, exact, then given precision digits unless that is EXACT.
seriesconstants makeseriesconstants(uint32_t precision);
// New records of the same constants, for work that runs beside work on k.
seriesconstants copyseriesconstants(const seriesconstants& k);

// The terms a(n), p(n) and q(n) as new handles, formed from the constants k in a fixed order of
// products (the order fixes where a finite precision cuts).
vastreal terma(const seriesconstants& k, uint32_t n);
vastreal termp(const seriesconstants& k, uint32_t n);
vastreal termq(const seriesconstants& k, uint32_t n);

// The most terms a leaf of the splitting covers, and the work units a leaf of d terms counts.
inline constexpr uint32_t LEAFTERMS = 4;
inline constexpr uint32_t LEAFUNITS[LEAFTERMS + 1] = {0, 1, 4, 8, 12};

// Receives the work units of every range of the splitting (a leaf of d terms LEAFUNITS[d], a
// split range its count of terms), in the order the ranges finish. With NProcessors above 1 it
// is called from the threads of the splitting, at once: it guards what it counts.
using seriesprogress = void (*)(uint32_t units);

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) over the terms n1 <= n < n2:
//   P = p(n1)...p(n2-1), Q = q(n1)...q(n2-1),
//   T = sum_n a(n) p(n1)...p(n) q(n+1)...q(n2-1),
// from the constants k. Ranges of more than LEAFTERMS terms are split at their midpoint (the
// right half forms P only when the caller needs it) and joined as T = Q2 T1 + P1 T2,
// Q = Q1 Q2, P = P1 P2; short ranges whose values fit the constants' precision are split in
// exact integers (exactsplit.h), the same values. Long ranges split their halves at once on the
// NProcessors threads (the values are the same for every count). progress may be null.
// requires n1 < n2.
void seriessplit(const seriesconstants& k, uint32_t n1, uint32_t n2, vastreal& t, vastreal& q,
                 vastreal* p, seriesprogress progress);

} // namespace vastreal_internal
