// The plain chain of truncated products behind the integer powers, for the iterations that set
// their own working precision (the inverse root's Newton step, the pi iterations).
#pragma once

#include "number/vastreal.h"

namespace vastreal_internal {

// x^n by repeated squaring from the lowest bit up, every product at its operands' precision
// (truncated as every product is); n = 0 gives the exact 1. pow(x, n) is this chain worked with
// guard limbs.
vastreal truncatedpow(vastreal x, unsigned long n);

} // namespace vastreal_internal
