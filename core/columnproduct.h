// Products of short limb arrays by column sums: each column of the product (the a[i] b[j] with
// the same i + j) summed in three binary words, then split into digits of radix Base that a
// carry pass adds up into the limbs.
#pragma once

#include <cstdint>

// The longest shorter operand the column sums take: a column holds at most this many products,
// and its top word stays below 2^8.
inline constexpr uint32_t COLUMNLIMIT = 255;

// dst[0 .. na + nb) = a[0 .. na) * b[0 .. nb), limbs most significant first, dst[0] possibly 0.
// requires na, nb >= 1, min(na, nb) <= COLUMNLIMIT, dst apart from a and b.
// On x86-64 the column sums run in assembly.
void columnproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb);

// The same limbs with the column sums in portable code (what other processors run).
void columnproductportable(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                           uint32_t nb);
