// Number-theoretic transforms in memory, in place, modulo the current modulus, for lengths 2^k
// and 3 * 2^k. The forward transforms leave a fixed scrambled order that the inverse transforms
// take back to natural order; a product of two transforms needs no reordering in between.
//
// With X[k] = sum_j x[j] w^(jk) for the forward root w of order N:
//   N = 2^c, K = 2^floor(c/2) rows of L = N / K: position r * L + col holds
//     X[bitreverse(col, L) * K + r];
//   N = 3p: third t (positions t * p ... t * p + p - 1) holds X[3k + t] in the order of the
//     power-of-two transform of length p.
// The root argument g is the primitive root of the current modulus; every routine derives its
// roots from g, its length and the direction (isign > 0 forward, else inverse).
#pragma once

#include "convolution/modint.h"

#include <cstdint>

// Forward transform; requires n = 2^k or 3 * 2^k.
void transform(modint* data, modint g, int isign, uint64_t n);
// Inverse of transform, including the factor 1/n; requires n = 2^k or 3 * 2^k.
void inversetransform(modint* data, modint g, int isign, uint64_t n);
// Forward power-of-two transform: one radix-2 transform of the whole length up to twice
// Cachetreshold words, else the matrix method; the same words either way. Requires n = 2^k.
void sixstep(modint* data, modint g, int isign, uint64_t n);
// Inverse of sixstep, the result multiplied by 1/(n * f); requires n = 2^k, f = 1 or 3.
void inversesixstep(modint* data, modint g, int isign, uint64_t n, uint64_t f);
// Inverse of sixstep without any factor: the result is n times the input; requires n = 2^k.
void unscaledinversesixstep(modint* data, modint g, int isign, uint64_t n);
// Whether sixstep takes n in one radix-2 transform; its inverse then scales in a pass of its
// own, which unscaledinversesixstep leaves out.
bool directsixstep(uint64_t n);

// The forward transform of a product's operand, written to data: the n words x_i =
// src[i - offset] for offset <= i < offset + count, else zero (src words below the modulus, not
// overlapping data). The words of transform, in its order except on the lengths directsixstep
// takes, where each power-of-two part is left in the bit-reversed order of its radix-2
// transform; element-wise products of two such transforms of one length go back by
// inverseproducttransform. requires n = 2^k or 3 * 2^k, offset + count <= n.
void producttransform(modint* data, const uint64_t* src, uint64_t offset, uint64_t count, modint g,
                      uint64_t n);
// The inverse of producttransform, including the factor 1/n; requires n = 2^k or 3 * 2^k.
void inverseproducttransform(modint* data, modint g, uint64_t n);
// productsixstep: producttransform of n = 2^k words for the direction isign; the second form
// in place, of data's own n words.
void productsixstep(modint* data, const uint64_t* src, uint64_t offset, uint64_t count, modint g,
                    int isign, uint64_t n);
void productsixstep(modint* data, modint g, int isign, uint64_t n);
// The inverse of productsixstep, the result multiplied by 1/(n * f); requires n = 2^k, f = 1 or
// 3. unscaled: without any factor (n times the input), on the lengths directsixstep takes.
void inverseproductsixstep(modint* data, modint g, int isign, uint64_t n, uint64_t f);
void unscaledinverseproductsixstep(modint* data, modint g, int isign, uint64_t n);

// Radix-2 decimation in frequency of n = 2^j words; table[k] = u^k (k < n) for the root u of
// order n. Output bit-reversed, or natural when unscramble is set (pairs from scrambletable).
void radix2transform(modint* data, const modint* table, const uint32_t* pairs, uint64_t n,
                     bool unscramble);
// Radix-2 decimation in time: bit-reversed input (natural when unscramble is set, which
// scrambles first), natural output. table as above, for the inverse root.
void inverseradix2transform(modint* data, const modint* table, const uint32_t* pairs, uint64_t n,
                            bool unscramble);

// radix2transform and inverseradix2transform in bit-reversed order as above, with the table
// also scaled, scaled[k] = table[k] * 2^64 mod m, for the AVX2 kernels. The inverse multiplies
// every word by scale (< m) on the way.
void radix2transform(modint* data, const modint* table, const modint* scaled, uint64_t n);
void inverseradix2transform(modint* data, const modint* table, const modint* scaled, uint64_t n,
                            modint scale = 1);
// radix2transform with the tables above of the n words x_i = src[i - offset] for
// offset <= i < offset + count, else zero, written to data: the first stage reads x from src
// and does no work on the zero upper half. requires n = 2^j >= 8, offset + count <= n / 2, src
// words below the modulus and not overlapping data.
void radix2transformfrom(modint* data, const uint64_t* src, uint64_t offset, uint64_t count,
                         const modint* table, const modint* scaled, uint64_t n);

// Radix-2 decimation in frequency down each of the width columns of the rows x width matrix at
// data (row-major, row stride width): the rows of the output are bit-reversed. rows = 2^j;
// table as above, for the root of order rows, and scaled[k] = table[k] * 2^64 mod m (for the
// AVX2 kernel).
void columnradix2transform(modint* data, const modint* table, const modint* scaled, uint64_t rows,
                           uint64_t width);
// Radix-2 decimation in time down each column, from bit-reversed rows to natural order.
void inversecolumnradix2transform(modint* data, const modint* table, const modint* scaled,
                                  uint64_t rows, uint64_t width);

// Fills pairs with the swap pairs (j, r = bitreverse(j, n)), r < j, j ascending, of the
// bit-reversal permutation of n = 2^j, ended by (0, 0). Room for n / 2 + 1 pairs (n + 2 words).
void scrambletable(uint32_t* pairs, uint64_t n);
// Swaps data[j] and data[r] for every pair (j, r) in order, up to the terminator (0, 0).
void scramble(modint* data, const uint32_t* pairs);
// i with its log2(n) low bits reversed; requires i < n = 2^j. 0 for n = 1.
uint64_t bitreverse(uint64_t i, uint64_t n);
