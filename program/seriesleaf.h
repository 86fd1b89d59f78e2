// The leaves of the binary splitting: T, Q and P over a few consecutive terms, formed exactly in
// small integers of radix Base and made into handles once.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The most terms a leaf covers.
inline constexpr uint32_t LEAFTERMS = 4;

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) (as binsplit defines them) for
// 1 <= n2 - n1 <= LEAFTERMS, as handles of precision prec limbs. Returns false and leaves the
// handles alone when the values or a sum of the terms' magnitudes would need more than prec
// limbs (where a product at that precision would have been cut), or a factor reaches Base.
bool seriesleaf(uint32_t n1, uint32_t n2, uint32_t prec, vastreal& t, vastreal& q, vastreal* p);
