// The least prime primitive root of a transform prime.
#pragma once

#include "convolution/modint.h"

namespace vastreal_internal {

// The least prime g of the small-prime table whose powers g^((m-1)/f) differ from 1 for every
// prime factor f of m - 1 (so g generates the multiplicative group). Requires m one of the
// three transform primes (m - 1 then factors over the table).
modint primitiveroot(uint64_t m);
// primitiveroot of the current modulus.
modint primitiveroot();

} // namespace vastreal_internal
