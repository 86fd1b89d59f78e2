// Long products by number-theoretic transforms modulo the three primes, joined by the Chinese
// remainder theorem and carried into limbs of radix Base.
#pragma once

#include "storage/datastore.h"

#include <cstdint>

inline constexpr uint64_t MAXTRANSFORMLENGTH = 0x80000000ull;

// A new store of n words whose first resultsize words are the leading limbs of the product of
// a's first asize and b's first bsize limbs (n >= asize + bsize, n = 2^k or 3*2^k, resultsize
// <= n). indicator = 1 if the final carry inserted a leading limb, else 0.
datastore* convolution(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize,
                       uint32_t bsize, uint64_t n, int32_t& indicator);
// The same for a * a, transforming a once per prime.
datastore* autoconvolution(datastore* a, uint32_t resultsize, uint32_t asize, uint64_t n,
                           int32_t& indicator);
// Joins the residue vectors r0, r1, r2 (modulo moduli[0], [1], [2]) column by column and carries
// into limbs, writing the first count limbs into r0; returns 1 if a leading limb was inserted.
int32_t recombine(datastore* r0, datastore* r1, datastore* r2, uint32_t count);
