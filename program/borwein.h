// Pi by the Borweins' quartic iteration, which about quadruples the correct digits per step:
//   r = (1 - y^4)^(-1/4), y' = (r - 1) / (r + 1),
//   a' = a (1 + y')^4 - 2^(2i+3) y' (1 + y' + y'^2),
// from y = sqrt(2) - 1 and a = 6 - 4 sqrt(2); a converges to 1/pi.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The number of steps for digits digits: the first n with
// digits <= (2 pi 4^n - ln 32 - n ln 4) / ln(Basedigit), or later where the fraction digits
// kept need it (see the error bound in the source).
int32_t borweinsteps(uint32_t digits);

// Pi to digits digits in the current radix, with the step count and timing lines on standard
// error.
vastreal borweinpi(uint32_t digits);
