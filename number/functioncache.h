// The kept constants of the function module: pi (with the partial sums of its series) and the
// logarithm of the radix. Both are made on first use, recomputed when more precision is asked
// for or when the radix has changed, and released at exit before the workspace goes.
#pragma once

#include "number/vastreal.h"

// Makes the cached pi valid to at least precision digits in the current radix; returns it.
const vastreal& cachedpi(uint32_t precision);
// Makes the cached ln(Basedigit) valid to at least precision digits (pi first); returns it.
const vastreal& cachedlogradix(uint32_t precision);
// The natural logarithm of x in [1/Base, 1) (record exponent 0), to x's precision.
vastreal rawlog(vastreal x);

// The number of series terms in the kept sums of pi (0 when none are kept).
uint32_t pikeptterms();
