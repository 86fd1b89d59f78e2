// Word arrays, the shared workspace and scratch-file names.
// Arrays of more than Memorytreshold words are never taken from the heap: they are the one
// preallocated workspace of Maxblocksize words, lent to at most one holder at a time. So no code
// path may hold two arrays of more than Memorytreshold words at once.
#pragma once

#include "config/assertion.h"
#include "config/settings.h"

#include <cstdint>

extern bool workspaceused;         // set while the workspace is lent out
extern int32_t scratchfilecounter; // number of the next scratch file; only grows

// n words: the workspace when n > Memorytreshold, else a new uninitialised heap array.
inline uint64_t* wordalloc(uint32_t n, sourcewhere where = sourcewhere::current()) {
  if (n > Memorytreshold) {
    vrassert(!workspaceused, SOURCE_MODINT, "!workspaceused", where);
    vrassert(n <= Maxblocksize, SOURCE_MODINT, "size <= Maxblocksize", where);
    workspaceused = true;
    return workspace;
  }
  return new uint64_t[n];
}

// Returns an array from wordalloc; null is ignored.
inline void wordfree(uint64_t* p, sourcewhere where = sourcewhere::current()) {
  if (p && p == workspace) {
    vrassert(workspaceused, SOURCE_MODINT, "workspaceused", where);
    workspaceused = false;
  } else {
    delete[] p;
  }
}

// Copies n words in ascending order; the ranges may overlap when dst <= src.
inline void copywords(uint64_t* dst, const uint64_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The scratch-file name of number n: at least 8 decimal digits, zero-padded, then ".vr", in one
// static buffer that the next call overwrites.
const char* scratchname(int32_t n);
