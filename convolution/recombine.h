// The carry of a product into limbs: the three residue vectors of its columns joined by the
// Chinese remainder theorem (or the columns given as their words) and carried into limbs of
// radix Base, from the last column to the first. The limbs go into r0; r1 and r2 are read.
#pragma once

#include "storage/datastore.h"

#include <cstdint>

namespace vastreal_internal {

// Joins the residue vectors r0, r1, r2 (modulo moduli[0], [1], [2]) column by column and carries
// into limbs, writing the first count limbs into r0; returns 1 if a leading limb was inserted.
// Columns below 2^31 Base^2.
int32_t recombine(datastore* r0, datastore* r1, datastore* r2, uint32_t count);
// recombine for columns that may be negative (column values within +-2^31 Base^2, the sum of the
// columns non-negative or not): the first count limbs of the carried magnitude go into r0;
// negative is set when the sum is negative. Returns 1 if a leading limb was inserted, else 0.
int32_t recombinesigned(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                        bool& negative);
// recombine for columns given as their words: column k is r0[k] + r1[k] 2^64 + r2[k] 2^128
// (signed columns in two's complement modulo 2^192, within +-2^31 Base^2; unsigned ones below
// 2^31 Base^2). negative as for recombinesigned (false for an unsigned sum).
// residuesof n > 0: the three records, at least one of them on disk, still hold the inverse
// transforms of length n of the three double-precision primes; each piece becomes its column
// words as it is read (doubletocolumns), so that the words are not written back first.
int32_t recombinewords(datastore* r0, datastore* r1, datastore* r2, uint32_t count, bool signedsum,
                       bool& negative, uint64_t residuesof = 0);

} // namespace vastreal_internal
