// Pi by the Gauss-Legendre (arithmetic-geometric mean) iteration, which about doubles the
// correct digits per step:
//   a' = (a + b) / 2, b' = sqrt(a b), t' = t - 2^i (a - a')^2, pi ~ (a + b)^2 / (4 t),
// from a = 1, b = 1/sqrt(2), t = 1/4.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The number of steps for digits digits: the first n with
// digits <= (2 pi 2^n - ln 32 - n ln 2) / ln(Basedigit), or later where the fraction digits
// kept need it (see the error bound in the source).
int32_t gausslegendresteps(uint32_t digits);

// Pi to digits digits in the current radix, with the step count and timing lines on standard
// error.
vastreal gausslegendrepi(uint32_t digits);
