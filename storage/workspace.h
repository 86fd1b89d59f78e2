// Word arrays, the shared workspace and scratch-file names.
// Arrays of more than Memorytreshold words are never taken from the heap: they are the one
// preallocated workspace of Maxblocksize words, lent to at most one holder at a time. So no code
// path may hold two arrays of more than Memorytreshold words at once. Heap arrays come from
// malloc, outside operator new and its handler, so that a failure names its size.
#pragma once

#include "config/assertion.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdlib>

extern bool workspaceused;         // set while the workspace is lent out
extern int32_t scratchfilecounter; // number of the next scratch file; only grows

// A new uninitialised heap array of n words, whatever n. When the heap has no room, stops with
// the assertion facility, naming the bytes. Returned with wordfree.
inline uint64_t* heapwords(uint32_t n, sourcewhere where = sourcewhere::current()) {
  // At least one word: malloc(0) may return null.
  const size_t bytes = sizeof(uint64_t) * (n > 0 ? n : 1);
  void* p = std::malloc(bytes);
  if (!p) [[unlikely]]
    allocationfailed(SOURCE_MODINT, static_cast<int>(where.line()), "a word array", bytes);
  return static_cast<uint64_t*>(p);
}

// n words: the workspace when n > Memorytreshold, else heapwords(n).
inline uint64_t* wordalloc(uint32_t n, sourcewhere where = sourcewhere::current()) {
  if (n > Memorytreshold) {
    vrassert(!workspaceused, SOURCE_MODINT, "!workspaceused", where);
    vrassert(n <= Maxblocksize, SOURCE_MODINT, "size <= Maxblocksize", where);
    workspaceused = true;
    return workspace;
  }
  return heapwords(n, where);
}

// Returns an array from wordalloc or heapwords; null is ignored.
inline void wordfree(uint64_t* p, sourcewhere where = sourcewhere::current()) {
  if (p && p == workspace) {
    vrassert(workspaceused, SOURCE_MODINT, "workspaceused", where);
    workspaceused = false;
  } else {
    std::free(p);
  }
}

// Copies n words in ascending order; the ranges may overlap when dst <= src.
inline void copywords(uint64_t* dst, const uint64_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The scratch-file name of number n: at least 8 decimal digits, zero-padded, then ".vr", in one
// static buffer that the next call overwrites.
const char* scratchname(int32_t n);
