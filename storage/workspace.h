// Word arrays, the shared workspace and scratch-file names.
// Arrays of more than Memorytreshold words come from the one preallocated workspace of
// Maxblocksize words, lent to at most one holder at a time. So no code path may hold two arrays
// of more than Memorytreshold words at once. Heap arrays come from malloc, outside operator new
// and its handler, so that a failure names its size; large ones pass through the word pool,
// which keeps returned ones for reuse within fixed bounds, and short ones through the calling
// thread's word cache (storage/wordcache.h).
//
// Threads: the loan records the thread that took the workspace. A thread that asks while
// another thread holds it gets a heap array of the same size instead (one workspace for the
// process, not one per thread: its size is the memory the settings plan for, and threads that
// need it at once are rare). The same thread asking twice still stops ("!workspaceused").
// Any thread may give the workspace back. The loan is one atomic word: taken with acquire,
// given back with release order, so that the next holder sees the last one's writes.
#pragma once

#include "config/assertion.h"
#include "config/settings.h"
#include "storage/wordcache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vastreal_internal {

// Who holds the workspace: a thread's tag (threadtag()), null while it is free. Reads as true
// while lent.
struct workspaceloan {
  std::atomic<const void*> holder{nullptr};
  operator bool() const noexcept { return holder.load(std::memory_order_acquire) != nullptr; }
};

extern workspaceloan workspaceused; // true while the workspace is lent out
extern int32_t scratchfilecounter;  // number of the next scratch file; only grows

// Heap arrays carry their capacity in words in the word before the first one. Arrays of fewer
// than Poolminwords words are plain malloc blocks with a two-word header (the data keeps malloc's
// 16-byte alignment). Longer ones are large arrays: 64-byte aligned, their capacity rounded up to
// one of eight steps per octave, each a mapping of its own, and kept on return in the word pool
// (storage/workspace.cpp) for a later request that fits, so that the products' big arrays are
// not mapped, faulted in and unmapped again for every product.
inline constexpr uint32_t Poolminwords = uint32_t{1} << 16; // 512 KiB: smaller arrays are left to the heap
inline constexpr uint32_t Smallheader = 2;                  // words before a small array
inline constexpr uint32_t Largeheader = 8;                  // words before a large array: 64 bytes
static_assert(Smallheader * sizeof(uint64_t) == alignof(std::max_align_t));
static_assert(Largeheader * sizeof(uint64_t) == 64);
static_assert(Cachedwords < Poolminwords);

// A large array of at least n >= Poolminwords words, from the pool or else newly mapped; when
// there is no room even after the pool has given back its kept arrays, stops with the assertion
// facility, naming the n words' bytes.
uint64_t* largewords(uint32_t n, sourcewhere where);
// Returns a large array to the pool, which keeps it or frees it.
void givelargewords(uint64_t* p);
// Frees every array the pool keeps (they are otherwise kept for reuse until they age out).
void releasekeptwords();
// Words of the arrays the pool keeps now (for tests and reports).
uint64_t keptwords();

// A new uninitialised heap array of n words, whatever n: up to Cachedwords words one the thread
// kept (storage/wordcache.h) where it has one of n's class. When the heap has no room, stops
// with the assertion facility, naming the bytes. Returned with wordfree.
inline uint64_t* heapwords(uint32_t n, sourcewhere where = sourcewhere::current()) {
  if (n >= Poolminwords) return largewords(n, where);
  // At least one word, so that the bytes named on failure are never zero.
  uint32_t words = n > 0 ? n : 1;
  if (words <= Cachedwords) {
    const uint32_t k = cacheclass(words);
    if (uint64_t* kept = takecached(k)) return kept;
    words = classcapacity(k);
  }
  void* p = std::malloc(sizeof(uint64_t) * (Smallheader + words));
  if (!p) [[unlikely]]
    allocationfailed(SOURCE_MODINT, static_cast<int>(where.line()), "a word array",
                     sizeof(uint64_t) * uint64_t{words});
  uint64_t* data = static_cast<uint64_t*>(p) + Smallheader;
  data[-1] = words;
  return data;
}

// A tag of the calling thread: an address no other live thread has.
inline const void* threadtag() {
  thread_local const char tag = 0;
  return &tag;
}

// n words: the workspace when n > Memorytreshold (a heap array while another thread holds it),
// else heapwords(n).
inline uint64_t* wordalloc(uint32_t n, sourcewhere where = sourcewhere::current()) {
  if (n > Memorytreshold) {
    const void* self = threadtag();
    const void* holder = workspaceused.holder.load(std::memory_order_relaxed);
    vrassert(holder != self, SOURCE_MODINT, "!workspaceused", where);
    vrassert(n <= Maxblocksize, SOURCE_MODINT, "size <= Maxblocksize", where);
    if (!holder && workspaceused.holder.compare_exchange_strong(
                       holder, self, std::memory_order_acquire, std::memory_order_relaxed))
      return workspace;
  }
  return heapwords(n, where);
}

// Returns an array from wordalloc or heapwords; null is ignored.
inline void wordfree(uint64_t* p, sourcewhere where = sourcewhere::current()) {
  if (!p) return;
  if (p == workspace) {
    const void* holder = workspaceused.holder.exchange(nullptr, std::memory_order_release);
    vrassert(holder != nullptr, SOURCE_MODINT, "workspaceused", where);
  } else if (p[-1] >= Poolminwords) {
    givelargewords(p);
  } else if (p[-1] > Cachedwords || !keepcached(p, cacheclass(static_cast<uint32_t>(p[-1])))) {
    std::free(p - Smallheader);
  }
}

// Copies n words in ascending order; the ranges may overlap when dst <= src.
inline void copywords(uint64_t* dst, const uint64_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The scratch-file name of number n: at least 8 decimal digits, zero-padded, then ".vr", in a
// buffer of the calling thread that its next call overwrites.
const char* scratchname(int32_t n);

} // namespace vastreal_internal
