// The inverse root with the kept transform of u handed in, for a caller whose next product takes
// u again (the square root's x times x^(-1/2)).
#pragma once

#include "core/keptproduct.h"
#include "number/vastreal.h"

namespace vastreal_internal {

// inverseroot(u, n, destprec, initguess, initguessprec) whose products of u go through keptu,
// made for u's record (keptproduct(u.vr)); with keeplast keptu may afterwards hold u's transform
// from the last step. u != 0 and n != 0 (checked).
vastreal inverseroot(vastreal u, unsigned n, uint32_t destprec, vastreal initguess,
                     uint32_t initguessprec, keptproduct* keptu, bool keeplast);

} // namespace vastreal_internal
