// Where work on numbers runs on several threads at once: where it stays in memory, numbers of
// up to a given length and the products of two of them held in memory, with no scratch file and
// no workspace involved. Longer work keeps its scratch files and the one workspace to one
// thread, within the memory its settings bound (its products may still use the threads inside).
#pragma once

#include "config/radix.h"
#include "config/settings.h"
#include "config/threadpool.h"
#include "config/transformlength.h"

#include <algorithm>
#include <cstdint>

namespace vastreal_internal {

// True when numbers of limbs limbs, and the transforms and results of their products (2 limbs
// columns and a carry), stay within Memorytreshold and Maxblocksize words.
inline bool inmemorywork(uint64_t limbs) {
  return transformlength(2 * limbs + 1) <= std::min(Memorytreshold, Maxblocksize);
}

// The limbs that hold digits digits in the current radix.
inline uint64_t limbsfor(uint64_t digits) {
  return (digits + static_cast<uint64_t>(Basedigits) - 1) / static_cast<uint64_t>(Basedigits);
}

// True when two pieces of work on numbers of limbs limbs are to run at once: there are threads
// and the work stays in memory.
inline bool atonce(uint64_t limbs) {
  return poolthreads() > 1 && inmemorywork(limbs);
}

// a() and b() at once when together is set, else a() then b().
template <class A, class B> void invokeboth(bool together, const A& a, const B& b) {
  if (together) {
    parallelinvoke(a, b);
  } else {
    a();
    b();
  }
}

} // namespace vastreal_internal
