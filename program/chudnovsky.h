// Pi from the Chudnovsky series for 1/pi, summed by binary splitting:
//   1/pi = 12 / 640320^(3/2) * sum_n (-1)^n (6n)! (A + B n) / ((3n)! (n!)^3 640320^(3n)),
// with A = 13591409 and B = 545140134, in the terms a(n), p(n) = (6n-1)(2n-1)(6n-5) and
// q(n) = C n^3, C = 640320^3 / 24, so that term n is a(n) p(0)...p(n) / (q(0)...q(n)).
// The series constants carry the working precision, so no product grows beyond it.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The number M of the last series term for digits digits: ln(Basedigit) * digits *
// 0.03062369749669182, truncated (each term adds about log10(640320^3 / 1728) = 14.18 decimal
// digits); raised where that leaves less than a small margin beyond the fraction digits the
// result holds. The series is summed over n = 0..M.
uint32_t chudnovskyterms(uint32_t digits);

// The terms, as new handles at the precision of the series constants. requires chudnovskypi's
// constants made (they are, from the first call of chudnovskypi on).
vastreal terma(uint32_t n);
vastreal termp(uint32_t n);
vastreal termq(uint32_t n);

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) over the terms n1 <= n < n2:
//   P = p(n1)...p(n2-1), Q = q(n1)...q(n2-1),
//   T = sum_n a(n) p(n1)...p(n) q(n+1)...q(n2-1).
// requires n1 < n2. Counts the work done and writes the percentage to standard error.
void binsplit(uint32_t n1, uint32_t n2, vastreal& t, vastreal& q, vastreal* p);

// Pi to digits digits in the current radix, with progress and timing lines on standard error.
vastreal chudnovskypi(uint32_t digits);
