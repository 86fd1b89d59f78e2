// Block-range routines: radix-Base arithmetic on word ranges of stores, streamed through the
// block protocol in chunks of at most Blocksize words (carryin and borrowin: Maxblocksize),
// taken from the end of the range where carries flow (copyblocks, prependlimb, shiftappend:
// from the front). Source chunks are fetched and dropped; destination chunks are prepared (or
// fetched, when updated in place) and stored. Different stores only, except carryin/borrowin.
#pragma once

#include "storage/datastore.h"

#include <cstdint>

namespace vastreal_internal {

// In place: adds carry (< Base) to a[start..start+count) from its last limb upwards, stopping at
// the first limb that produces no carry; returns the final carry.
uint64_t carryin(datastore* a, uint32_t start, uint32_t count, uint64_t carry);
// The same with subtraction of a borrow; returns the final borrow.
uint64_t borrowin(datastore* a, uint32_t start, uint32_t count, uint64_t borrow);
// dst range = src range + carry from the end; once the carry is 0 the rest is copied.
uint64_t copyadd(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                 uint32_t count, uint64_t carry);
// dst range = src range - borrow from the end; once the borrow is 0 the rest is copied.
uint64_t copysub(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                 uint32_t count, uint64_t borrow);
// dst range = 0 - src range - borrow; returns the borrow.
uint64_t negatecopy(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                    uint32_t count, uint64_t borrow);
// dst = a + b + carry over the ranges; returns the carry.
uint64_t addblocks(datastore* dst, uint32_t dststart, datastore* a, uint32_t astart, datastore* b,
                   uint32_t bstart, uint32_t count, uint64_t carry);
// dst = a - b - borrow over the ranges; returns the borrow.
uint64_t subblocks(datastore* dst, uint32_t dststart, datastore* a, uint32_t astart, datastore* b,
                   uint32_t bstart, uint32_t count, uint64_t borrow);
// Plain copy, from the front.
void copyblocks(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                uint32_t count);
// dst[0] = limb, dst[1..n] = src[0..n-1].
void prependlimb(datastore* dst, datastore* src, uint32_t n, uint64_t limb);
// dst[0..n-1] = src[1..n], dst[n] = limb.
void shiftappend(datastore* dst, datastore* src, uint32_t n, uint64_t limb);

} // namespace vastreal_internal
