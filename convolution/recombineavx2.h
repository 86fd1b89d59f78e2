// The recombination four columns at once (AVX2): the same limbs and carry state as the portable
// conversion and carry of recombine.cpp. Used only where useavx2 is set.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// Base as the digit split uses it: its reciprocal (see limbs/divstep.h), its square, a
// floating-point scale that estimates the digit of Base^2, and the words added to a signed
// column to make it non-negative.
struct columnsplit {
  uint64_t normal, inverse;
  int32_t shift;
  uint64_t base;
  uint64_t squarelow, squarehigh; // the words of Base^2
  double squarescale;             // about 2^96 / Base^2
  // 2^31 Base^2, and 2^31 Base^2 - M modulo 2^192 (for a column c >= M/2 taken as c - M).
  uint64_t offset[2][3];
};

// The estimate of the digit of Base^2, c / 2^96 * squarescale, is taken this far below it, more
// than its rounding errors (below 2^-18 for digits below 2^32, in any rounding mode) and the
// dropped low words (below 2^96 / Base^2 <= 2^-22, as every radix has Base >= 31^12 > 2^59),
// so that it rounds down to the digit or one less.
inline constexpr double COLUMNESTIMATEBIAS = 0x1p-16;

// requires normal, inverse and shift those of makedivisor(value)
columnsplit makecolumnsplit(uint64_t value, uint64_t normal, uint64_t inverse, int32_t shift);

// The carry state between columns, going from the last column to the first: entering column k,
// pending = f1[k+1] + f2[k+2], next = f2[k+1] and carry is what limb k+1 sent up, for the
// digits c[k] = f2[k] Base^2 + f1[k] Base + f0[k] with f0, f1 in [0, Base). Unsigned columns
// have 0 <= f2 < 2^31, carry 0, 1 or 2; signed ones -2^31 <= f2 < 2^31, carry -1 to 2.
struct columncarry {
  __int128 carry, pending, next;
};

// Columns [0, 4 groups) of residues x0, x1, x2 (modulo m0, m1, m2; any words), from the last to
// the first: their limbs replace x0, and state is carried through. requires column values below
// 2^31 Base^2 and Base >= 2^59.
void avx2carrycolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                      const columnsplit& base, columncarry& state);
// The same for signed columns: a column c >= M/2 is c - M. requires |c| below 2^31 Base^2.
void avx2carrysignedcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                            const columnsplit& base, columncarry& state);
// The same for columns given as their words c = x0 + x1 2^64 + x2 2^128 (signed ones in two's
// complement modulo 2^192) in place of residues.
void avx2carrywordcolumns(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t groups,
                          const columnsplit& base, columncarry& state, bool signedsum);

} // namespace vastreal_internal
