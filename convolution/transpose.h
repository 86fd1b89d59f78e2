// In-place transposition of word matrices, stored row-major (element (r, c) at r * C + c).
// In place, shapes are R = C, C = 2R or R = 2C with power-of-two sides; a sub-matrix is given by
// its first word and its row stride. Temporaries come from wordalloc and are returned before each
// call ends.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// The rows x cols matrix at data becomes its cols x rows transpose. Requires cols = rows,
// cols = 2 * rows or rows = 2 * cols; any other shape is left unchanged.
void transpose(modint* data, uint64_t rows, uint64_t cols);
// Transposes the n x n square at data (row stride stride >= n) in place: directly when small,
// in cache-burst blocks when the square fits the second-level cache, else through two buffers
// of Cacheblocksize^2 words.
void transposesquare(modint* data, uint64_t n, uint64_t stride);
// Of count blocks of len words, puts the even-numbered blocks first (in order), then the odd
// ones. Requires count even (a power of two); with fewer than 4 blocks nothing moves.
void unshuffleblocks(modint* data, uint64_t len, uint64_t count);
// Of count blocks of len words, block 2i gets old block i and block 2i + 1 old block count/2 + i:
// the inverse of unshuffleblocks.
void shuffleblocks(modint* data, uint64_t count, uint64_t len);
// Copies the n x n block at src (row stride srcstride) to dst (row stride dststride); the two
// blocks do not overlap.
void copytile(modint* dst, const modint* src, uint64_t n, uint64_t dststride, uint64_t srcstride);
// Out of place: dst[c * dststride + r] = src[r * srcstride + c] for r < rows, c < cols (any
// sides); the two do not overlap. In 8 x 8 tiles (AVX2 registers where useavx2 is set), so that
// every cache line read or written is used whole.
void transposeinto(modint* dst, const modint* src, uint64_t rows, uint64_t cols, uint64_t dststride,
                   uint64_t srcstride);
// transposeinto's AVX2 kernel (transposeavx2.cpp): the tiles of the first rows - rows % 8 rows
// and cols - cols % 8 columns.
void avx2transposeinto(modint* dst, const modint* src, uint64_t rows, uint64_t cols,
                       uint64_t dststride, uint64_t srcstride);
// Transposes the n x n block at data in place: swaps (i, j) with (j, i) for every j > i.
void transposetile(modint* data, uint64_t n, uint64_t stride);
// Exchanges the n x n blocks a and b of one matrix, each transposed: b(i, j) goes to a(j, i)
// and a(j, i) to b(i, j). The blocks do not overlap.
void swaptiles(modint* a, modint* b, uint64_t n, uint64_t stride);

} // namespace vastreal_internal
