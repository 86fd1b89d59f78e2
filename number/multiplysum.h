// The combination step of binary splitting on handles: t = a b + c d, q = e a and r = c f, from
// shared transforms where the operands are long, by the operators otherwise.
#pragma once

#include "number/vastreal.h"

namespace vastreal_internal {

// t = a*b + c*d, when q is not null *q = e*a, and when r is not null *r = c*f. All operands
// hold numbers (f only when r is not null). With shared transforms (every operand but f above
// 50 limbs and the transforms in memory or in the workspace) t is formed in one frame at the
// least of the four precisions, which can differ from a*b + c*d in the last limbs (it is the
// closer to the exact sum); q is always e*a and r always c*f.
void multiplysum(const vastreal& a, const vastreal& b, const vastreal& c, const vastreal& d,
                 const vastreal& e, vastreal& t, vastreal* q, const vastreal* f = nullptr,
                 vastreal* r = nullptr);

} // namespace vastreal_internal
