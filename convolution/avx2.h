// The AVX2 kernels of the transforms and the switch that selects them. useavx2 is set at
// start-up when the processor has AVX2; clearing it runs the portable code, which gives the
// same words. The kernels work modulo the current modulus.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

extern bool useavx2;
// Whether the processor runs AVX2 instructions; safe to call at any time.
bool processorhasavx2();

// Radix-2 decimation in frequency, all stages, bit-reversed output; requires n = 2^j >= 8 and
// table[k] = u^k for k < n / 2 (u of order n).
void avx2dif(modint* data, const modint* table, uint64_t n);
// Radix-2 decimation in time, all stages, from bit-reversed input; requires n = 2^j >= 8.
void avx2dit(modint* data, const modint* table, uint64_t n);
// row[i] *= v * s^i for i < count; requires count >= 8, v, s < modulus.
void avx2scalepowers(modint* row, uint64_t count, modint v, modint s);
