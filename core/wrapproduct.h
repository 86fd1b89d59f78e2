// Products known to lie near 1, formed by a wrap-around (cyclic) convolution shorter than the
// product. A Newton step's u x^n is 1 - t with |t| tiny: its leading limbs are known, so the
// product P of the limbs that take part follows from P mod (Base^N - 1), P mod Base^g and the
// interval |P - Base^e| < Base^(e + spread) (e: where 1 lies), once N + g limbs span that
// interval. From P the limbs of multiply's cut product follow: its top h = rsize + 2 columns
// carried without the carry from below, floor(P / Base^c) - floor(L / Base^c) (c = the
// columns below them, L their value), floor(L / Base^c) from the two columns just below c.
//
// The record is multiply's, limb for limb; where that cannot be shown it is not formed (null,
// the caller multiplies as usual): P outside the interval, floor(L / Base^c) too near an
// integer, a residue of P against its factors' that does not agree (a fault: the run stops when
// the product checks are on), or no shorter length that pays.
#pragma once

#include "convolution/productsum.h"
#include "core/vrstruct.h"

#include <cstdint>

namespace vastreal_internal {

// multiply(a, b, memo) for |a b - 1| < Base^spread expected (spread < 0, in limbs, for the
// limbs of a and b that the product takes), or null. memo as for multiply (a's transforms at
// the cyclic length), may be null.
vrstruct* wrapproduct(vrstruct* a, vrstruct* b, int32_t spread, transformmemo* memo);

} // namespace vastreal_internal
