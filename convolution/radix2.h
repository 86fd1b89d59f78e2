// Radix-2 transforms of n = 2^j words in memory, in place, along a row or down the columns of a
// matrix, from a table of powers of the row root: decimation in frequency leaves bit-reversed
// order, decimation in time takes it back. The prime m (one of the three transform primes)
// comes first; every table holds residues modulo m.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// Radix-2 decimation in frequency of n = 2^j words; table[k] = u^k (k < n) for the root u of
// order n. Output bit-reversed, or natural when unscramble is set (pairs from scrambletable).
void radix2transform(uint64_t m, modint* data, const modint* table, const uint32_t* pairs,
                     uint64_t n, bool unscramble);
// Radix-2 decimation in time: bit-reversed input (natural when unscramble is set, which
// scrambles first), natural output. table as above, for the inverse root.
void inverseradix2transform(uint64_t m, modint* data, const modint* table, const uint32_t* pairs,
                            uint64_t n, bool unscramble);

// radix2transform and inverseradix2transform in bit-reversed order as above, with the table
// also scaled, scaled[k] = table[k] * 2^64 mod m, for the AVX2 kernels. The inverse multiplies
// every word by scale (< m) on the way.
void radix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                     uint64_t n);
void inverseradix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                            uint64_t n, modint scale = 1);
// radix2transform with the tables above of the n words x_i = src[i - offset] for
// offset <= i < offset + count, else zero, written to data: the first stage reads x from src
// and does no work on the zero upper half. requires n = 2^j >= 8, offset + count <= n / 2, src
// words below m and not overlapping data.
void radix2transformfrom(uint64_t m, modint* data, const uint64_t* src, uint64_t offset,
                         uint64_t count, const modint* table, const modint* scaled, uint64_t n);

// Radix-2 decimation in frequency down each of the width columns of the rows x width matrix at
// data (row-major, row stride width): the rows of the output are bit-reversed. rows = 2^j;
// table as above, for the root of order rows, and scaled[k] = table[k] * 2^64 mod m (for the
// AVX2 kernel).
void columnradix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                           uint64_t rows, uint64_t width);
// Radix-2 decimation in time down each column, from bit-reversed rows to natural order.
void inversecolumnradix2transform(uint64_t m, modint* data, const modint* table,
                                  const modint* scaled, uint64_t rows, uint64_t width);

} // namespace vastreal_internal
