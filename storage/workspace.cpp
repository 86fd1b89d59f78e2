// Scratch-file names, the workspace loan flag and the word pool.
//
// The word pool keeps returned large arrays for reuse: a request takes the smallest kept array
// that holds it. Its bounds: at most Poolslots arrays; the resident words of all large arrays,
// kept or in use (per array the most words any holder asked for), stay within the most words
// ever asked for at once plus half of that (past it, the oldest kept arrays are freed), so
// the pool adds at most half the run's own high mark (with an eighth, a logarithm at 10^6
// digits called again and again mapped its arrays anew each call: a third of its time in page
// faults); and an array not taken
// again within Poolage large requests is freed, so memory goes back when a run's sizes shrink.
// When the memory is short, every kept array is freed before the request is tried once more.
// All its state is the one wordpool object, under one lock: threads share the kept arrays (an
// array one thread returns serves the next request of any thread), and the bounds hold for the
// process. A request costs one uncontended lock beside the page faults of half a MiB or more.
#include "storage/workspace.h"

#include "config/sanitizer.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include <sys/mman.h>

namespace vastreal_internal {

workspaceloan workspaceused;
int32_t scratchfilecounter = 0;

const char* scratchname(int32_t n) {
  thread_local char name[13];
  std::snprintf(name, sizeof name, "%08d.vr", n);
  return name;
}

namespace {

constexpr uint32_t Poolslots = 32; // arrays kept at most
constexpr uint64_t Poolage = 1024; // large requests an array stays kept without being taken
constexpr uint32_t Poolslack = 1;  // resident large words may pass the live high by 2^-1 of it
constexpr uint32_t Poolsteps = 3;  // 2^3 capacity steps per octave
static_assert(Poolminwords >> Poolsteps >= Largeheader, "a step keeps the 64-byte size multiple");

// The header words of a large array, counted back from its data.
constexpr std::ptrdiff_t Capacityword = 1; // words the block holds (read by wordfree)
constexpr std::ptrdiff_t Requestword = 2;  // words asked for by its present holder
constexpr std::ptrdiff_t Touchedword = 3;  // the most words any holder asked for: its resident bound
static_assert(Touchedword < Largeheader);

void unmaplarge(uint64_t* data);

struct keptarray {
  uint64_t* data;
  uint64_t stamp; // request count when it was returned
};

struct wordpool {
  keptarray kept[Poolslots];
  uint32_t count = 0;
  uint64_t keptwords = 0;     // touched words of the kept arrays
  uint64_t residentwords = 0; // touched words of all large arrays, kept or in use
  uint64_t livewords = 0;     // words asked for by the holders of large arrays
  uint64_t highwords = 0;     // the most livewords ever: what holding no arrays back would need
  uint64_t requests = 0;

  // Frees kept array i; the last one takes its place.
  void release(uint32_t i) {
    uint64_t* data = kept[i].data;
    keptwords -= data[-Touchedword];
    residentwords -= data[-Touchedword];
    unmaplarge(data);
    kept[i] = kept[--count];
  }
  void releaseoldest() {
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < count; ++i)
      if (kept[i].stamp < kept[oldest].stamp) oldest = i;
    release(oldest);
  }
  void releaseall() {
    while (count > 0) release(count - 1);
  }
  bool overbound() const { return residentwords > highwords + (highwords >> Poolslack); }
  // Hands data out for n words.
  uint64_t* lend(uint64_t* data, uint32_t n) {
    data[-Requestword] = n;
    if (n > data[-Touchedword]) {
      residentwords += n - data[-Touchedword];
      data[-Touchedword] = n;
    }
    livewords += n;
    if (livewords > highwords) highwords = livewords;
    while (count > 0 && overbound()) releaseoldest();
    return data;
  }
};

wordpool pool;
std::mutex poollock; // guards pool

// n rounded up to a multiple of the step 2^(floor(log2 n) - Poolsteps): at most 1/8 more.
uint64_t capacityof(uint32_t n) {
  const uint64_t step = uint64_t{1} << (std::bit_width(n) - 1 - Poolsteps);
  return (uint64_t{n} + step - 1) & ~(step - 1);
}

// Large arrays are mappings of their own, not malloc blocks: freeing one gives its pages back at
// once, and kept ones neither pin nor fragment the heap of the small arrays, so that the resident
// bound above holds for the pages themselves. Under AddressSanitizer they are malloc blocks, which
// the sanitizer watches.

constexpr uint64_t Pagebytes = 4096; // mappings are rounded up to whole pages of at least this

uint64_t mappedbytes(uint64_t capacity) {
  return sizeof(uint64_t) * (Largeheader + capacity);
}

uint64_t* newlarge(uint64_t capacity) {
  const uint64_t bytes = (mappedbytes(capacity) + Pagebytes - 1) & ~(Pagebytes - 1);
#if VASTREAL_ADDRESSSANITIZER
  void* p = std::aligned_alloc(64, bytes);
  if (!p) return nullptr;
#else
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#endif
  uint64_t* data = static_cast<uint64_t*>(p) + Largeheader;
  data[-Capacityword] = bytes / sizeof(uint64_t) - Largeheader;
  data[-Touchedword] = 0;
  return data;
}

void unmaplarge(uint64_t* data) {
#if VASTREAL_ADDRESSSANITIZER
  std::free(data - Largeheader);
#else
  munmap(data - Largeheader, mappedbytes(static_cast<uint64_t>(data[-Capacityword])));
#endif
}

} // namespace

uint64_t* largewords(uint32_t n, sourcewhere where) {
  std::lock_guard<std::mutex> held(poollock);
  ++pool.requests;
  for (uint32_t i = 0; i < pool.count;) {
    if (pool.requests - pool.kept[i].stamp > Poolage)
      pool.release(i);
    else
      ++i;
  }
  // The smallest kept array that holds n words.
  uint32_t best = pool.count;
  for (uint32_t i = 0; i < pool.count; ++i) {
    const uint64_t c = pool.kept[i].data[-Capacityword];
    if (c >= n && (best == pool.count || c < pool.kept[best].data[-Capacityword])) best = i;
  }
  if (best < pool.count) {
    uint64_t* data = pool.kept[best].data;
    pool.kept[best] = pool.kept[--pool.count];
    pool.keptwords -= data[-Touchedword];
    return pool.lend(data, n);
  }
  const uint64_t capacity = capacityof(n);
  uint64_t* data = newlarge(capacity);
  if (!data) [[unlikely]] {
    pool.releaseall();
    data = newlarge(capacity);
    if (!data)
      allocationfailed(SOURCE_MODINT, static_cast<int>(where.line()), "a word array",
                       sizeof(uint64_t) * uint64_t{n});
  }
  return pool.lend(data, n);
}

void givelargewords(uint64_t* p) {
  std::lock_guard<std::mutex> held(poollock);
  pool.livewords -= p[-Requestword];
  if (pool.count == Poolslots) pool.releaseoldest();
  pool.kept[pool.count++] = {p, pool.requests};
  pool.keptwords += p[-Touchedword];
  while (pool.count > 0 && pool.overbound()) pool.releaseoldest();
}

void releasekeptwords() {
  std::lock_guard<std::mutex> held(poollock);
  pool.releaseall();
}

uint64_t keptwords() {
  std::lock_guard<std::mutex> held(poollock);
  return pool.keptwords;
}

} // namespace vastreal_internal
