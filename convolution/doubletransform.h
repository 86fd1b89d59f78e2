// Transforms of products modulo three primes just below 2^50, in the four double-precision lanes
// of AVX2 registers with fused multiply-add (eight lanes where the processor has AVX-512). A
// residue is an exact integer held in a double; a product modulo p is the rounded product h, its
// exact error (one fma), a quotient rounded from h / p and one more fma: about six operations on
// four lanes, where a product modulo the 64-bit primes takes about thirty. The results are
// exact at every length the primes have roots for (up to 3 2^25; doublekernels.h shows
// why). The three primes hold a column below Q = p0 p1 p2, about 2^150, so that in radix 10 a
// product whose shorter operand has up to about 1.4e7 limbs fits; wider columns, and processors
// without FMA, use the 64-bit primes.
//
// The arrays these routines take are words that hold doubles (residues, kept within (-2p, 2p)
// between the steps); only these routines read them. Their transforms leave a fixed scrambled
// order of their own, which only their inverse reads.
#pragma once

#include <cstdint>

namespace vastreal_internal {

inline constexpr int NDOUBLEPRIMES = 4;
// p = c 3 2^25 + 1, descending, all below 2^50. Most products take the first three; the fourth
// widens the columns where those three do not hold them.
inline constexpr uint64_t DOUBLEPRIMES[NDOUBLEPRIMES] = {1125899437080577ull, 1125897625141249ull,
                                                         1125896819834881ull, 1125896618508289ull};
// The longest length served: the longest whose roots of unity every prime has (the kernels'
// bounds do not depend on the length, doublekernels.h); the lengths served are its
// divisors from DOUBLEMINLENGTH on (2^k up to 2^25, 3 2^k up to 3 2^25). The column bound
// decides before this one does for balanced products in most radixes.
inline constexpr uint64_t DOUBLEMAXLENGTH = uint64_t{3} << 25;
// The shortest length served (shorter batches are cheap either way).
inline constexpr uint64_t DOUBLEMINLENGTH = 64;

// Set at start-up when the processor has AVX2 and FMA; clearing it sends every batch to the
// 64-bit primes, which give the same results.
extern bool usedoubletransforms;
bool processorhasfma();

// How many of the primes a batch of length n (2^k or 3 * 2^k) whose columns are each below bound
// in magnitude takes: 3 where the first three tell the column values (signed or not) apart, else
// 4 where the four do and the carry takes the columns (below 2^31 Base^2), else 0: the batch
// does not fit.
int doubleprimesfor(uint64_t n, long double bound, bool signedsum);

// The forward transform modulo prime (0 .. 3) of the n words x_i = src[i - offset] for
// offset <= i < offset + count, else zero (any 64-bit words), written to data. requires n a
// length doubleprimesfor takes, offset + count <= n, src not overlapping data or src =
// data + offset (in place).
void doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset, uint64_t count,
                            int prime, uint64_t n);
// The inverse of doubleproducttransform without the factor 1/n (doubletocolumns applies it).
void doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n);
// The forward transform of doubleproducttransform on n residues already in data (within 2p, as
// these routines leave them), in place; the disk transforms' second step.
void doubleresiduetransform(uint64_t* data, int prime, uint64_t n);
// acc[i] = x[i] y[i], or acc[i] +- x[i] y[i] for mode +-1, modulo prime, for i < n (any n);
// acc may be x or y.
void doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n, int prime,
                        int32_t mode);
// The column values of one sum from its inverse transforms of length n modulo the first primes
// primes (3 or 4; r[k] modulo prime k, before the factor 1/n), count of them (any count, such as
// a piece of the vectors), written in place as their words: column i is r[0][i] + r[1][i] 2^64 +
// r[2][i] 2^128, the value below the primes' product Q (p0 p1 p2 < 2^150, or times p3), or for a
// signed sum within +-(Q - 1) / 2, modulo 2^192 (two's complement); r[3] is left as it was.
void doubletocolumns(uint64_t* const r[NDOUBLEPRIMES], int primes, uint64_t count, uint64_t n,
                     bool signedsum);

} // namespace vastreal_internal
