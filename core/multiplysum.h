// The combination step of binary splitting for series, from shared transforms:
//   t = a b + c d,  q = e a  and  p = c f,
// with one transform of a for both of its products, one of c for both of its, and one inverse
// transform for the two products of t. Long operands only; the products of a handle at the
// same precision are the reference (see multiplysum).
#pragma once

#include "core/vrstruct.h"

namespace vastreal_internal {

// t = a*b + c*d and, when e is not null, q = e*a (as multiply gives it). t has the precision
// p = the least of the four operands' precisions; its leading columns are formed to two guard
// limbs beyond p, the two products aligned by their exponents, and only the limbs of each
// product's operands that reach those columns take part. Where every value fits p, t is the
// exact sum. Returns false, forming nothing, unless every operand is non-zero with more than
// SHORTMULTIPLYLIMIT limbs, a b is long enough for transforms (limbproductpays is false) and
// the transforms fit: in memory (operands in memory, a length within Memorytreshold and
// Maxblocksize), or else every array of the batch in the workspace (productsumsfit).
// When f is not null, also r = c*f as multiply gives it (any f: one that is not long, or whose
// product costs less apart, is multiplied apart).
bool multiplysum(vrstruct* a, vrstruct* b, vrstruct* c, vrstruct* d, vrstruct* e, vrstruct* f,
                 vrstruct*& t, vrstruct*& q, vrstruct*& r);
inline bool multiplysum(vrstruct* a, vrstruct* b, vrstruct* c, vrstruct* d, vrstruct* e,
                        vrstruct*& t, vrstruct*& q) {
  vrstruct* r = nullptr;
  return multiplysum(a, b, c, d, e, nullptr, t, q, r);
}

} // namespace vastreal_internal
