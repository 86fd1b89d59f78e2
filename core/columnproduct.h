// Products of limb arrays by column sums: each column of the product (the a[i] b[j] with the same
// i + j) summed in three binary words, then split into digits of radix Base that a carry pass adds
// up into the limbs. Column vectors may also be combined before the split (Karatsuba on columns):
// a column is then any value within COLUMNBOUND Base^2 of zero, as long as the whole vector is
// the product.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// A column: a two's-complement value of three words.
struct column {
  uint64_t top, high, low;
};

// The longest shorter operand that columnsums takes: a column holds at most this many products.
inline constexpr uint32_t COLUMNLIMIT = 255;
// splitcolumns takes columns c with |c| < COLUMNBOUND Base^2.
inline constexpr uint64_t COLUMNBOUND = uint64_t{1} << 22;

// cols[k] = column k of a[0 .. na) * b[0 .. nb) (limbs most significant first, columns counted
// from the least significant end), k < na + nb - 1. requires na, nb >= 1, min(na, nb) <=
// COLUMNLIMIT. a and b the same array of the same length: a square, each product a_i a_j (i != j)
// formed once. On x86-64 the sums run in assembly.
void columnsums(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb);

// dst[0 .. n) = the limbs of sum cols[k] Base^k over k < n - 1, most significant first. requires
// n >= 2, |cols[k]| < COLUMNBOUND Base^2 and 0 <= the sum < Base^n. On x86-64 a Base with its
// top bit set (radix 10 among them) is split in assembly.
void splitcolumns(uint64_t* dst, const column* cols, uint32_t n);

// The same limbs from the split in portable code.
void splitcolumnsportable(uint64_t* dst, const column* cols, uint32_t n);

// dst[0 .. na + nb) = a[0 .. na) * b[0 .. nb), limbs most significant first, dst[0] possibly 0:
// columnsums and splitcolumns a batch of columns at a time (a square as in columnsums). requires
// na, nb >= 1, min(na, nb) <= COLUMNLIMIT, dst apart from a and b.
void columnproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb);

// dst[0 .. na + nb - from) = the limbs of the columns k >= from of a b, as columnproduct but with
// the lower columns taken as zero: the whole product's limbs from position from + 1 up less a
// carry below shorter operand's length at position from + 1 (a truncated product). requires
// from < na + nb - 1 and what columnproduct requires.
void columnproducttop(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                      uint32_t nb, uint32_t from);

// The same limbs with the column sums and the split in portable code (what other processors
// run).
void columnproductportable(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                           uint32_t nb);

} // namespace vastreal_internal
