// Long products of two stores, or the square of one, by a product engine (productengine.h):
// the result's limbs in a new store.
#pragma once

#include "convolution/productcheck.h"
#include "convolution/productengine.h"
#include "storage/datastore.h"

#include <cstdint>
#include <optional>

namespace vastreal_internal {

// A new store of n words (or of resultsize words) whose first resultsize words are the leading limbs of the product of
// a's first asize and b's first bsize limbs (n >= asize + bsize, n = 2^k or 3*2^k, resultsize
// <= n). indicator = 1 if the final carry inserted a leading limb, else 0.
datastore* convolution(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize,
                       uint32_t bsize, uint64_t n, int32_t& indicator);
// The same for a * a, transforming a once per prime.
datastore* autoconvolution(datastore* a, uint32_t resultsize, uint32_t asize, uint64_t n,
                           int32_t& indicator);

// The pointwise product of two records of n words, ta[i] = ta[i] * tb[i], modulo the engine's
// prime (tb may be ta). Two records on disk share one buffer of up to the whole workspace, read
// and written through their streams, piece by piece; otherwise blocks of Blocksize (both from
// the heap, so that a record in memory may keep the workspace); a square in blocks of up to
// Maxblocksize.
template <class Engine>
void multiplyrecords(const Engine& engine, int prime, datastore* ta, datastore* tb, uint64_t n);

// The transform of pass prime of source's first count words, zeros up to n, as a new record:
// passrecord's copy transformed in place, or, on the double engines where source and the
// record stay in memory, the transform formed from source's words straight into the new array
// (no copy, no zero fill of words the transform writes anyway; the same words).
template <class Engine>
std::unique_ptr<datastore> transformedrecord(const Engine& engine, int prime, datastore* source,
                                             uint32_t count, uint64_t n);

// A new record of the pointwise product of the records x and y of n words (y may be x), both
// unchanged: formed into a new array where both are in memory, else a copy of x multiplied by
// multiplyrecords.
template <class Engine>
std::unique_ptr<datastore> productrecord(const Engine& engine, int prime, datastore* x,
                                         datastore* y, uint64_t n);

// The columns and carry of one product's (or signed sum's) pass results after its inverse
// transforms, as convolution finishes them: the first resultsize limbs in results[0] (returned;
// results[1] and [2] freed), indicator as for convolution, negative set for a negative signed
// sum (its magnitude carried). When check is set the limbs are checked against expected, the
// residue of the exact product or sum of columns columns (productcheck.h).
template <class Engine>
datastore* carrypassresults(const Engine& engine, passresults& results, uint32_t resultsize,
                            int32_t& indicator, uint64_t n,
                            const std::optional<checkcontext>& check, uint64_t expected,
                            uint64_t columns, bool signedsum, bool& negative);

} // namespace vastreal_internal
