// The last Newton step of a quotient or a square root folded into its final product: from the
// reciprocal y = 1 / d or the inverse root y = x^(-1/2) to about half the precision,
//   q0 = a y,  a / d = q0 + y (a - d q0);     z = x y,  sqrt x = z + y (x - z^2) / 2,
// where the remainder a - d q0 (x - z^2) loses its leading half to cancellation, so that no
// product runs at the full precision on both sides. Each result is within the precision less
// a limb or two of the exact value, as the full-precision Newton step leaves it.
#pragma once

#include "number/vastreal.h"

// Whether a result of p digits (finite) goes through the folded step; shorter ones gain nothing
// over the Newton step at full precision.
bool foldpays(uint32_t p);
// d1 / d2 to p digits, d2 of more than one limb; requires foldpays(p).
vastreal foldedquotient(const vastreal& d1, const vastreal& d2, uint32_t p);
// sqrt x to x's precision, x > 0; requires foldpays(x.precision()).
vastreal foldedsqrt(const vastreal& x);
