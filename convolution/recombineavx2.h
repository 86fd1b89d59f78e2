// The digits of four columns of the recombination at once (AVX2): the same words as the
// portable conversion of recombine.cpp. Used only where useavx2 is set.
#pragma once

#include <cstdint>

// The reciprocal of Base as the digit split uses it (see core/divstep.h).
struct basereciprocal {
  uint64_t normal, inverse;
  int32_t shift;
};

// For j < 4, the column with residues x0[j], x1[j], x2[j] (modulo m0, m1, m2; any words) has the
// value e2[j] Base^2 + e1[j] Base + e0[j]. requires a column value below 2^31 Base^2.
void avx2columns(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2,
                 const basereciprocal& base, uint64_t* e0, uint64_t* e1, uint64_t* e2);
