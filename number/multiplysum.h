// The combination step of binary splitting on handles: t = a b + c d and q = e a, from shared
// transforms where every operand is long, by the operators otherwise.
#pragma once

#include "number/vastreal.h"

// t = a*b + c*d and, when q is not null, *q = e*a. All operands hold numbers. With shared
// transforms (every operand above 50 limbs and the transforms in memory) t is formed in one
// frame at the least of the four precisions, which can differ from a*b + c*d in the last limbs
// (it is the closer to the exact sum); q is always e*a.
void multiplysum(const vastreal& a, const vastreal& b, const vastreal& c, const vastreal& d,
                 const vastreal& e, vastreal& t, vastreal* q);
