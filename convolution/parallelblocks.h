// A range of words cut into blocks for the worker pool (config/threadpool.h): one block per
// thread that may work, none shorter than a given grain, each block's start a multiple of a
// given alignment. With one thread, or a range shorter than two grains, the whole range is one
// block run on the calling thread: the same code path as without threads.
//
// The cut depends on NProcessors; callers split only work whose result does not depend on it
// (word-by-word products, carries whose blocks are fixed up after, sums of residues).
#pragma once

#include "config/threadpool.h"

#include <algorithm>
#include <cstdint>

namespace vastreal_internal {

// The number of blocks forblocks cuts count words into.
inline uint32_t blockcount(uint64_t count, uint64_t grain) {
  const uint64_t threads = poolthreads();
  if (threads <= 1 || count < 2 * grain) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>(threads, count / grain));
}

// Block b of blocks (of count words): its start, a multiple of align except at count.
inline uint64_t blockstart(uint64_t count, uint32_t blocks, uint32_t b, uint64_t align) {
  if (b >= blocks) return count;
  const uint64_t start = count / blocks * b / align * align;
  return std::min(start, count);
}

// body(block, begin, length) for the blocks of [0, count), in parallel where the pool has
// threads. requires grain >= align >= 1.
template <class F> void forblocks(uint64_t count, uint64_t grain, uint64_t align, const F& body) {
  const uint32_t blocks = blockcount(count, grain);
  if (blocks == 1) {
    body(0u, uint64_t{0}, count);
    return;
  }
  parallelfor(blocks, [&](uint32_t b) {
    const uint64_t begin = blockstart(count, blocks, b, align);
    body(b, begin, blockstart(count, blocks, b + 1, align) - begin);
  });
}

// Whether the pool may run work beside the calling thread.
inline bool poolhasthreads() {
  return poolthreads() > 1;
}

} // namespace vastreal_internal
