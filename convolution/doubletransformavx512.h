// The eight-lane (AVX-512) kernels of the double-precision transforms, which the entry points
// of doubletransform.h call where useavx512 is set. They give the same words as the four-lane
// kernels of doubletransformavx2.h, bit for bit (every lane takes the same operations in the
// same order), and read the same twiddle tables, so that a transform made by either kernel may
// be multiplied and inverted by the other.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// As doubleproducttransform, doubleinverseproducttransform, doublemultiplyinto and
// doubletocolumns (doubletransform.h), with the same requirements; the columns of the first three
// primes only.
void avx512doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                  uint64_t count, int prime, uint64_t n);
void avx512doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n);
void avx512doubleresiduetransform(uint64_t* data, int prime, uint64_t n);
void avx512doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                              int prime, int32_t mode);
void avx512doubletocolumns(uint64_t* r0, uint64_t* r1, uint64_t* r2, uint64_t count, uint64_t n,
                           bool signedsum);

} // namespace vastreal_internal
