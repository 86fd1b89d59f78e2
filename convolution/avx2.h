// The AVX2 kernels of the transforms and the switch that selects them. useavx2 is set at
// start-up when the processor has AVX2; clearing it runs the portable code, which gives the
// same words. Every kernel takes its prime m (one of the three 64-bit transform primes) first.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

extern bool useavx2;
extern bool useavx512;
// Whether the processor runs AVX2 instructions; safe to call at any time.
bool processorhasavx2();
// useavx512 is set at start-up when the processor has AVX-512 F, DQ and IFMA (and FMA): where
// useavx2 picks a four-lane kernel that has an eight-lane one (the double-precision transforms,
// doubletransformavx512.h), useavx512 picks that, with the same words. With useavx2 clear the
// portable code runs whatever useavx512 holds.
bool processorhasavx512();

// Radix-2 decimation in frequency, all stages, bit-reversed output; requires n = 2^j >= 8 and
// table[k] = u^k for k < n / 2 (u of order n).
void avx2dif(uint64_t m, modint* data, const modint* table, uint64_t n);
// Radix-2 decimation in time, all stages, from bit-reversed input; requires n = 2^j >= 8.
void avx2dit(uint64_t m, modint* data, const modint* table, uint64_t n);
// avx2dif and avx2dit with the table scaled: requires scaled[k] = u^k 2^64 mod m for k < n / 2;
// the same words, with fewer operations per product. avx2ditscaled also multiplies every word
// by scale (< m), in its first two stages.
void avx2difscaled(uint64_t m, modint* data, const modint* scaled, uint64_t n);
void avx2ditscaled(uint64_t m, modint* data, const modint* scaled, uint64_t n, modint scale = 1);
// avx2difscaled of the n words x_i = src[i - offset] for offset <= i < offset + count, else
// zero, written to data, its first stage reading x from src; requires n = 2^j >= 8,
// offset + count <= n / 2 and src words below m, not overlapping data.
void avx2difscaledfrom(uint64_t m, modint* data, const uint64_t* src, uint64_t offset,
                       uint64_t count, const modint* scaled, uint64_t n);
// Radix-2 decimation in frequency down each column of the rows x width matrix at data (row
// stride width), rows bit-reversed on output; requires rows = 2^j, width a multiple of 8 and
// scaled[k] = u^k 2^64 mod m for k < rows / 2 (u of order rows).
void avx2columndif(uint64_t m, modint* data, const modint* scaled, uint64_t rows, uint64_t width);
// Radix-2 decimation in time down each column, from bit-reversed rows; requires as above.
void avx2columndit(uint64_t m, modint* data, const modint* scaled, uint64_t rows, uint64_t width);
// row[i] *= v * s^i for i < count; requires count >= 8, v, s < m.
void avx2scalepowers(uint64_t m, modint* row, uint64_t count, modint v, modint s);
// Exchanges rows q and order[q] of the rows x cols matrix at data for every q (order an
// involution, such as a bit reversal) and multiplies every word by v; requires cols a multiple
// of 4.
void avx2reorderrows(uint64_t m, modint* data, const uint32_t* order, uint64_t rows, uint64_t cols,
                     modint v);
// The radix-3 butterflies and twiddles of transform on one chunk of each third: (x0, x1, x2) =
// (a[i], b[i], c[i]) for i < length, a multiple of 4. Word i is twiddled by tw1 * w^i and
// tw2 * w2^i; tw1 and tw2 come back advanced by w^length and w2^length. forward: butterfly,
// then twiddle; else x0 multiplied by scale (1: left alone), twiddle, then butterfly.
// c2 = w^(n/3) + 1/2 as in transform.
void avx2radix3(uint64_t m, modint* a, modint* b, modint* c, uint64_t length, modint w, modint w2,
                modint c2, modint& tw1, modint& tw2, bool forward, modint scale);
// avx2radix3 with the twiddles from tables: word i is twiddled by t1[i] and t2[i], which are
// the factors scaled by 2^64 (t1[i] = tw1 w^i 2^64 mod m, likewise t2).
void avx2radix3table(uint64_t m, modint* a, modint* b, modint* c, uint64_t length, const modint* t1,
                     const modint* t2, modint c2, bool forward, modint scale);
// The forward radix-3 pass of transform on the n = 3p words x_j = src[j - offset] for
// offset <= j < offset + count, else zero, read from src and written to data; requires p = 2^k
// >= 4, offset + count <= 2p (the last third zero), src words below m and not
// overlapping data. Twiddles from the tables t1, t2 as avx2radix3table (tw1 = tw2 = 1), or
// when t1 is null as running products from 1 by w and w2.
void avx2radix3from(uint64_t m, modint* data, const uint64_t* src, uint64_t offset, uint64_t count,
                    uint64_t p, const modint* t1, const modint* t2, modint w, modint w2, modint c2);
// transposetile with 4 x 4 blocks transposed in registers; requires n a multiple of 8.
void avx2transposetile(modint* data, uint64_t n, uint64_t stride);

} // namespace vastreal_internal
