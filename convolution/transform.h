// Number-theoretic transforms in memory, in place, for lengths 2^k and 3 * 2^k. The prime m
// (one of the three transform primes) and its primitive root g come first: every routine
// derives its roots from g, its length and the direction (isign > 0 forward, else inverse).
// The forward transforms leave a fixed scrambled order that the inverse transforms take back
// to natural order; a product of two transforms needs no reordering in between.
//
// With X[k] = sum_j x[j] w^(jk) for the forward root w of order N:
//   N = 2^c, K = 2^floor(c/2) rows of L = N / K: position r * L + col holds
//     X[bitreverse(col, L) * K + r];
//   N = 3p: third t (positions t * p ... t * p + p - 1) holds X[3k + t] in the order of the
//     power-of-two transform of length p.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// Forward transform; requires n = 2^k or 3 * 2^k.
void transform(uint64_t m, modint g, modint* data, int isign, uint64_t n);
// Inverse of transform, including the factor 1/n; requires n = 2^k or 3 * 2^k.
void inversetransform(uint64_t m, modint g, modint* data, int isign, uint64_t n);

// The forward transform of a product's operand, written to data: the n words x_i =
// src[i - offset] for offset <= i < offset + count, else zero (src words below m, not
// overlapping data). The words of transform, in its order except on the lengths directsixstep
// takes, where each power-of-two part is left in the bit-reversed order of its radix-2
// transform; element-wise products of two such transforms of one length go back by
// inverseproducttransform. requires n = 2^k or 3 * 2^k, offset + count <= n.
void producttransform(uint64_t m, modint g, modint* data, const uint64_t* src, uint64_t offset,
                      uint64_t count, uint64_t n);
// The inverse of producttransform, including the factor 1/n; requires n = 2^k or 3 * 2^k.
void inverseproducttransform(uint64_t m, modint g, modint* data, uint64_t n);

} // namespace vastreal_internal
