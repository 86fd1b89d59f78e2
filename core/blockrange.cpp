// Block-range routines: radix-Base arithmetic on word ranges of stores, one chunk of each store
// out at a time. Carrying routines walk the range from its end (least significant limb) towards
// its start; copies walk from the front. Chunks are at most Blocksize words (<= Memorytreshold,
// so their buffers come from the heap even while the workspace is lent out), except carryin and
// borrowin, whose chunks on disk grow up to what the workspace rule allows at the time.
// Null stores stop the program: the first store argument as "a", any other as "b".
#include "core/blockrange.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>

namespace vastreal_internal {

namespace {

// d = v + c in radix Base for v < Base, c < Base; returns the carry (0 or 1). The binary sum may
// pass 2^64 when Base > 2^63; the subtraction of Base then wraps back to the right value.
inline uint64_t addlimb(uint64_t& d, uint64_t v, uint64_t c) {
  const uint64_t s = v + c;
  if (s < v || s >= Base) {
    d = s - Base;
    return 1;
  }
  d = s;
  return 0;
}

// d = v - c in radix Base for v < Base, c < Base; returns the borrow (0 or 1).
inline uint64_t sublimb(uint64_t& d, uint64_t v, uint64_t c) {
  if (v < c) {
    d = v - c + Base;
    return 1;
  }
  d = v - c;
  return 0;
}

// The chunks of carryin and borrowin. A memory store costs nothing per chunk, so it takes
// Maxblocksize at once. On disk a carry usually dies in the first limb, so the first chunk is
// Blocksize and the chunks double while the carry runs on, up to Maxblocksize, or up to
// Memorytreshold while the workspace is lent to someone else (the buffer then comes from the
// heap).
inline uint32_t largestcarrychunk() {
  return workspaceused ? std::min(Memorytreshold, Maxblocksize) : Maxblocksize;
}

inline uint32_t firstcarrychunk(const datastore* a) {
  return a->location == MEMORY ? Maxblocksize : std::min(Blocksize, largestcarrychunk());
}

inline uint32_t nextcarrychunk(uint32_t chunk) {
  return static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{chunk}, largestcarrychunk()));
}

// Propagates c through p[0..n) from its end with step (addlimb or sublimb); returns what is left.
template <uint64_t (*step)(uint64_t&, uint64_t, uint64_t)>
uint64_t ripple(uint64_t* p, uint32_t n, uint64_t c) {
  for (uint32_t i = n; i > 0 && c != 0;) {
    --i;
    c = step(p[i], p[i], c);
  }
  return c;
}

template <uint64_t (*step)(uint64_t&, uint64_t, uint64_t)>
uint64_t carryinplace(datastore* a, uint32_t start, uint32_t count, uint64_t c) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  uint32_t chunk = firstcarrychunk(a);
  uint32_t k = count;
  while (k > 0 && c != 0) {
    const uint32_t n = std::min(k, chunk);
    k -= n;
    uint64_t* p = a->fetchblock(start + k, n);
    c = ripple<step>(p, n, c);
    a->storeblock();
    chunk = nextcarrychunk(chunk);
  }
  return c;
}

// dst range = src range (step) c from the end; once c is 0 the rest of the range is copied.
template <uint64_t (*step)(uint64_t&, uint64_t, uint64_t)>
uint64_t carrycopy(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                   uint32_t count, uint64_t c) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(src != nullptr, SOURCE_VRSTRUCT, "b");
  uint32_t k = count;
  while (k > 0 && c != 0) {
    const uint32_t n = std::min(k, Blocksize);
    k -= n;
    const uint64_t* s = src->fetchblock(srcstart + k, n);
    uint64_t* d = dst->prepareblock(dststart + k, n);
    uint32_t i = n;
    while (i > 0 && c != 0) {
      --i;
      c = step(d[i], s[i], c);
    }
    copywords(d, s, i);
    src->dropblock();
    dst->storeblock();
  }
  copyblocks(dst, dststart, src, srcstart, k);
  return c;
}

// d[0..n) = src[position, position + n), through one fetched block; nothing for n = 0.
inline void copyfrom(uint64_t* d, datastore* src, uint32_t position, uint32_t n) {
  if (n == 0) return;
  copywords(d, src->fetchblock(position, n), n);
  src->dropblock();
}

} // namespace

uint64_t carryin(datastore* a, uint32_t start, uint32_t count, uint64_t carry) {
  return carryinplace<addlimb>(a, start, count, carry);
}

uint64_t borrowin(datastore* a, uint32_t start, uint32_t count, uint64_t borrow) {
  return carryinplace<sublimb>(a, start, count, borrow);
}

uint64_t copyadd(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                 uint32_t count, uint64_t carry) {
  return carrycopy<addlimb>(dst, dststart, src, srcstart, count, carry);
}

uint64_t copysub(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                 uint32_t count, uint64_t borrow) {
  return carrycopy<sublimb>(dst, dststart, src, srcstart, count, borrow);
}

uint64_t negatecopy(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                    uint32_t count, uint64_t borrow) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(src != nullptr, SOURCE_VRSTRUCT, "b");
  for (uint32_t k = count; k > 0;) {
    const uint32_t n = std::min(k, Blocksize);
    k -= n;
    const uint64_t* s = src->fetchblock(srcstart + k, n);
    uint64_t* d = dst->prepareblock(dststart + k, n);
    borrow = radixsub(d, nullptr, s, n, borrow);
    src->dropblock();
    dst->storeblock();
  }
  return borrow;
}

uint64_t addblocks(datastore* dst, uint32_t dststart, datastore* a, uint32_t astart, datastore* b,
                   uint32_t bstart, uint32_t count, uint64_t carry) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "b");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  for (uint32_t k = count; k > 0;) {
    const uint32_t n = std::min(k, Blocksize);
    k -= n;
    const uint64_t* x = a->fetchblock(astart + k, n);
    const uint64_t* y = b->fetchblock(bstart + k, n);
    uint64_t* d = dst->prepareblock(dststart + k, n);
    carry = radixadd(d, x, y, n, carry);
    a->dropblock();
    b->dropblock();
    dst->storeblock();
  }
  return carry;
}

uint64_t subblocks(datastore* dst, uint32_t dststart, datastore* a, uint32_t astart, datastore* b,
                   uint32_t bstart, uint32_t count, uint64_t borrow) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "b");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  for (uint32_t k = count; k > 0;) {
    const uint32_t n = std::min(k, Blocksize);
    k -= n;
    const uint64_t* x = a->fetchblock(astart + k, n);
    const uint64_t* y = b->fetchblock(bstart + k, n);
    uint64_t* d = dst->prepareblock(dststart + k, n);
    borrow = radixsub(d, x, y, n, borrow);
    a->dropblock();
    b->dropblock();
    dst->storeblock();
  }
  return borrow;
}

void copyblocks(datastore* dst, uint32_t dststart, datastore* src, uint32_t srcstart,
                uint32_t count) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(src != nullptr, SOURCE_VRSTRUCT, "b");
  for (uint32_t k = 0; k < count;) {
    const uint32_t n = std::min(count - k, Blocksize);
    copyfrom(dst->prepareblock(dststart + k, n), src, srcstart + k, n);
    dst->storeblock();
    k += n;
  }
}

void prependlimb(datastore* dst, datastore* src, uint32_t n, uint64_t limb) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(src != nullptr, SOURCE_VRSTRUCT, "b");
  // Destination chunk [k, k + m) holds src[k - 1, k + m - 1); the first one starts with limb.
  const uint32_t total = n + 1;
  for (uint32_t k = 0; k < total;) {
    const uint32_t m = std::min(total - k, Blocksize);
    const uint32_t skip = k == 0 ? 1 : 0;
    uint64_t* d = dst->prepareblock(k, m);
    if (skip) d[0] = limb;
    copyfrom(d + skip, src, k + skip - 1, m - skip);
    dst->storeblock();
    k += m;
  }
}

void shiftappend(datastore* dst, datastore* src, uint32_t n, uint64_t limb) {
  vrassert(dst != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(src != nullptr, SOURCE_VRSTRUCT, "b");
  // Destination chunk [k, k + m) holds src[k + 1, k + m + 1), cut at src[n]; then limb.
  const uint32_t total = n + 1;
  for (uint32_t k = 0; k < total;) {
    const uint32_t m = std::min(total - k, Blocksize);
    const uint32_t fromsrc = std::min(m, n - k);
    uint64_t* d = dst->prepareblock(k, m);
    copyfrom(d, src, k + 1, fromsrc);
    if (fromsrc < m) d[m - 1] = limb;
    dst->storeblock();
    k += m;
  }
}

} // namespace vastreal_internal
