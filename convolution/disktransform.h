// Number-theoretic transforms of words in a scratch file, for lengths 2^k and 3 * 2^k, modulo
// the prime m (one of the three transform primes, with its primitive root g), in passes over the
// file that each hold at most one block of B words in memory (B: the largest power of two not above
// Maxblocksize).
//
// The forward output order is not that of the in-memory transforms. With X[k] = sum_j x[j]
// w^(jk) for the forward root w of order N = 2^c, word offset + i holds X[bitreverse(i, N)]:
// the four-step method on K rows of L words leaves X[bitreverse(col, L) * K + bitreverse(r, K)]
// at word r * L + col, which is that order for every shape; a transform too long for one block
// of rows (N > B^2) is first split by radix-2 passes over the file, which keep it. For N = 3p,
// third t holds X[3k + t] in the order of the transform applied to the third (in memory when it
// fits B words, otherwise on disk). The inverse routines take exactly these orders back, so the
// forward and inverse transforms of one product must both run on disk, with the same settings.
//
// The stream is a store's (datastore::openfile); word i of the file is at byte 8 * i. Words
// outside the transformed range are never written.
#pragma once

#include "convolution/modint.h"

#include "storage/scratchstream.h"

#include <cstdint>

namespace vastreal_internal {

// Forward transform of words 0 .. n - 1; requires n = 2^k or 3 * 2^k, isign > 0, g the
// primitive root of m.
void disktransform(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n);
// Inverse of disktransform, including the factor 1/n; requires isign <= 0.
void inversedisktransform(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n);
// Forward power-of-two transform of the n = 2^k words starting at word offset.
void diskfourstep(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n, uint64_t offset);
// Inverse of diskfourstep, the result multiplied by 1/(n * f); requires f != 0 modulo m.
void inversediskfourstep(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n,
                         uint64_t offset, uint64_t f);

// Transfer count words at word position; a failed transfer stops the program ("fs->good ()",
// then the file and the system's reason). Counted in scratchreads, scratchwrites and their byte
// counters.
void readstream(scratchstream fs, uint64_t position, modint* dst, uint64_t count);
void writestream(scratchstream fs, uint64_t position, const modint* src, uint64_t count);

// Words per vector when the given number of vectors on disk are streamed side by side through
// one buffer: an equal share of the workspace, or of what the heap serves while the workspace
// is lent. 0 when that share would be no longer than a Blocksize chunk of the block protocol.
uint32_t sharedpiece(uint32_t vectors);

} // namespace vastreal_internal
