// The carry of column words into limbs eight columns at once (AVX-512): the same limbs and
// carry state as the four-lane avx2carrywordcolumns (recombineavx2.h). Used only where useavx512
// is set.
#pragma once

#include "convolution/recombineavx2.h"

#include <cstdint>

namespace vastreal_internal {

// avx2carrywordcolumns on columns [0, 8 groups): the columns c = x0 + x1 2^64 + x2 2^128
// (signed ones in two's complement modulo 2^192), from the last to the first; their limbs
// replace x0, and state is carried through. requires what avx2carrywordcolumns requires.
void avx512carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state, bool signedsum);

} // namespace vastreal_internal
