// Power-of-two transforms in memory, in place: one radix-2 transform of the whole length up to
// twice Cachetreshold words, else the matrix method (the six-step method without its last
// transposition). The prime m (one of the three transform primes) and its primitive root g
// come first; the roots follow from g, the length and the direction (isign > 0 forward, else
// inverse). The order of the output is the one transform.h describes.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

namespace vastreal_internal {

// Forward power-of-two transform, the same words either way. Requires n = 2^k.
void sixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n);
// Inverse of sixstep, the result multiplied by 1/(n * f); requires n = 2^k, f = 1 or 3.
void inversesixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n, uint64_t f);
// Inverse of sixstep without any factor: the result is n times the input; requires n = 2^k.
void unscaledinversesixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n);
// Whether sixstep takes n in one radix-2 transform; its inverse then scales in a pass of its
// own, which unscaledinversesixstep leaves out.
bool directsixstep(uint64_t n);

// productsixstep: producttransform (transform.h) of n = 2^k words for the direction isign;
// the second form in place, of data's own n words.
void productsixstep(uint64_t m, modint g, modint* data, const uint64_t* src, uint64_t offset,
                    uint64_t count, int isign, uint64_t n);
void productsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n);
// The inverse of productsixstep, the result multiplied by 1/(n * f); requires n = 2^k, f = 1 or
// 3. unscaled: without any factor (n times the input), on the lengths directsixstep takes.
void inverseproductsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n, uint64_t f);
void unscaledinverseproductsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n);

} // namespace vastreal_internal
