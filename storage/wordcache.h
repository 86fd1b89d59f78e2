// The word cache: each thread keeps the short heap arrays it frees (up to Cachedwords words) for
// its next requests of the same size class, so that the records and temporaries of short
// operations do not go through malloc and free each time.
// Sizes are rounded up to classes: 1 to 8 words exactly, then four steps per octave (at most a
// quarter more). A class keeps at most Cachedepth arrays and a thread at most Cachebound words;
// past either, a freed array goes back to the heap. Arrays are malloc blocks with the two-word
// header of storage/workspace.h (the capacity in the word before the data; the word before that
// links a kept array to the next of its class), so any thread may free any array: it enters the
// freeing thread's cache. A thread's kept arrays are freed when it ends; frees after that (the
// destructors of static numbers at exit) go straight to the heap.
// The cache is per thread and touched only by its own thread: no lock. Under AddressSanitizer a
// kept array's words are poisoned, so that a use after its free is still reported.
#pragma once

#include <bit>
#include <cstdint>

namespace vastreal_internal {

inline constexpr uint32_t Cachedwords = uint32_t{1} << 12; // longer arrays are not kept
inline constexpr uint32_t Cacheclasses = 8 + 4 * (12 - 3);  // 8 exact, then 4 per octave to 2^12
inline constexpr uint32_t Cachedepth = 8;                   // arrays a class keeps at most
inline constexpr uint64_t Cachebound = uint64_t{1} << 16;   // words a thread keeps at most

// The class of n words, 1 <= n <= Cachedwords.
constexpr uint32_t cacheclass(uint32_t n) {
  if (n <= 8) return n - 1;
  const int b = std::bit_width(n - 1); // 2^(b-1) < n <= 2^b, b >= 4
  return 8 + 4 * static_cast<uint32_t>(b - 4) + ((n - (uint32_t{1} << (b - 1)) - 1) >> (b - 3));
}

// The words an array of class k holds.
constexpr uint32_t classcapacity(uint32_t k) {
  if (k < 8) return k + 1;
  const uint32_t b = 4 + (k - 8) / 4, j = (k - 8) % 4 + 1;
  return (uint32_t{1} << (b - 1)) + j * (uint32_t{1} << (b - 3));
}

static_assert(cacheclass(Cachedwords) == Cacheclasses - 1);
static_assert(classcapacity(Cacheclasses - 1) == Cachedwords);
static_assert(cacheclass(9) == 8 && classcapacity(8) == 10 && cacheclass(17) == 12);

// A kept array of class k, or null. requires k < Cacheclasses.
uint64_t* takecached(uint32_t k);

// Keeps data (a malloc'd array of class k with its header); false when the class or the thread
// is full or the thread ends, and the caller frees it.
bool keepcached(uint64_t* data, uint32_t k);

// Frees the calling thread's kept arrays (tests; a thread's are freed at its end anyway).
void releasecachedwords();
// The words of the calling thread's kept arrays, and the arrays its class k keeps (tests).
uint64_t cachedwords();
uint32_t cachedarrays(uint32_t k);

} // namespace vastreal_internal
