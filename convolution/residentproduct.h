// Products of a length within the workspace whose records would not stay in memory: each
// pass's transform is formed in an n-word piece of the workspace, straight from the operand's
// words (read from its scratch file into the piece and transformed there). As many pass results
// as the workspace holds stay in their pieces until the carry, which turns the others into their
// column words as it reads them; only the limbs go to the result's store. Where the workspace
// holds no piece for the other operand's transform, that goes through a scratch file.
// The transforms take the length the product in memory takes (batchlength), folded where that
// is shorter than the columns, when its pieces fit; the columns are exact either way, so the
// limbs are those of the passes through records. Only the double-precision engines, whose
// transform of words in place is the transform of the words.
#pragma once

#include "convolution/productcheck.h"
#include "convolution/productengine.h"
#include "storage/datastore.h"

#include <cstdint>
#include <optional>

namespace vastreal_internal {

// Whether the engine's product of length n runs here: a double-precision engine, n above
// Memorytreshold (shorter records stay in memory anyway) and within Maxblocksize.
template <class Engine> bool residentserves(uint64_t n);

// The first resultsize limbs of the product of a's first asize and b's first bsize limbs (b
// null: the square of a) in a new store of resultsize words, indicator as convolution gives
// it; checked against expected when check is set. requires residentserves<Engine>(n), n >=
// asize + bsize, asize and bsize >= 1 and within their stores.
template <class Engine>
datastore* residentproduct(const Engine& engine, datastore* a, uint32_t asize, datastore* b,
                           uint32_t bsize, uint32_t resultsize, uint64_t n, int32_t& indicator,
                           const std::optional<checkcontext>& check, uint64_t expected);

} // namespace vastreal_internal
