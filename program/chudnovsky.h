// Method 0 of the pi program: the Chudnovsky series (number/chudnovskyseries.h) summed by binary
// splitting with its constants at the working precision, so that no product grows beyond it;
// the progress percentages and stage lines on standard error.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The number M of the last series term for digits digits: ln(Basedigit) * digits *
// 0.03062369749669182, truncated (each term adds about log10(640320^3 / 1728) = 14.18 decimal
// digits); raised where that leaves less than a small margin beyond the fraction digits the
// result holds. The series is summed over n = 0..M.
uint32_t chudnovskyterms(uint32_t digits);

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) over the terms n1 <= n < n2:
//   P = p(n1)...p(n2-1), Q = q(n1)...q(n2-1),
//   T = sum_n a(n) p(n1)...p(n) q(n+1)...q(n2-1),
// from the constants of the last chudnovskypi (seriessplit). requires n1 < n2. Counts the work
// done and writes the percentage to standard error.
void binsplit(uint32_t n1, uint32_t n2, vastreal& t, vastreal& q, vastreal* p);

// Pi to digits digits in the current radix, with progress and timing lines on standard error.
vastreal chudnovskypi(uint32_t digits);
