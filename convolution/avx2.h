// The AVX2 kernels of the transforms and the switch that selects them. useavx2 is set at
// start-up when the processor has AVX2; clearing it runs the portable code, which gives the
// same words. The kernels work modulo the current modulus.
#pragma once

#include "convolution/modint.h"

#include <cstdint>

extern bool useavx2;
// Whether the processor runs AVX2 instructions; safe to call at any time.
bool processorhasavx2();

// The stages of radix-2 decimation in frequency with spans n/2, n/4, ..., 4; requires n >= 8
// and table[k] = u^k for k < n / 2 (u of order n).
void avx2difstages(modint* data, const modint* table, uint64_t n);
// The stages of radix-2 decimation in time with spans 4, 8, ..., n/2; requires n >= 8.
void avx2ditstages(modint* data, const modint* table, uint64_t n);
