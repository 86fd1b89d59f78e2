// The per-thread word cache behind heapwords and wordfree: size classes, reuse, its bounds, and
// arrays that cross threads.
#include "storage/wordcache.h"
#include "storage/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using namespace vastreal_internal;

namespace {

// Every size up to Cachedwords lies in a class that holds it, at most a quarter more, and the
// classes grow with the size.
TEST(WordCache, ClassesHoldTheirSizesWithinAQuarterMore) {
  uint32_t previous = 0;
  for (uint32_t n = 1; n <= Cachedwords; ++n) {
    const uint32_t k = cacheclass(n);
    ASSERT_LT(k, Cacheclasses) << "n " << n;
    ASSERT_GE(k, previous) << "n " << n;
    const uint32_t capacity = classcapacity(k);
    ASSERT_GE(capacity, n) << "n " << n;
    ASSERT_LE(4 * uint64_t{capacity}, 5 * uint64_t{n} + 4) << "n " << n;
    ASSERT_EQ(cacheclass(capacity), k) << "n " << n;
    previous = k;
  }
}

TEST(WordCache, AFreedArrayServesTheNextRequestOfItsClass) {
  releasecachedwords();
  uint64_t* a = heapwords(100);
  EXPECT_GE(a[-1], 100u);
  a[99] = 1;
  wordfree(a);
  // Another class does not take it; the same class does, whatever the size within it.
  uint64_t* other = heapwords(300);
  EXPECT_NE(other, a);
  uint64_t* again = heapwords(static_cast<uint32_t>(classcapacity(cacheclass(100))));
  EXPECT_EQ(again, a);
  wordfree(other);
  wordfree(again);
  // Arrays above the cached sizes are not kept.
  uint64_t* longer = heapwords(Cachedwords + 1);
  wordfree(longer);
  EXPECT_EQ(cachedwords(), classcapacity(cacheclass(100)) + classcapacity(cacheclass(300)));
  releasecachedwords();
  EXPECT_EQ(cachedwords(), 0u);
}

TEST(WordCache, AClassKeepsAtMostItsDepthAndTheThreadItsBound) {
  releasecachedwords();
  std::vector<uint64_t*> arrays;
  for (uint32_t i = 0; i < Cachedepth + 3; ++i) arrays.push_back(heapwords(7));
  for (uint64_t* p : arrays) wordfree(p);
  EXPECT_EQ(cachedarrays(cacheclass(7)), Cachedepth);
  arrays.clear();
  // Arrays of the four longest classes, a class's depth of each: more words than the thread's
  // bound, which stops them.
  uint64_t offered = 0;
  for (uint32_t i = 0; i < Cachedepth; ++i) {
    for (uint32_t k = Cacheclasses - 4; k < Cacheclasses; ++k) {
      arrays.push_back(heapwords(classcapacity(k)));
      offered += classcapacity(k);
    }
  }
  ASSERT_GT(offered, Cachebound);
  for (uint64_t* p : arrays) wordfree(p);
  EXPECT_LE(cachedwords(), Cachebound);
  EXPECT_GT(cachedwords() + classcapacity(Cacheclasses - 1), Cachebound);
  releasecachedwords();
}

// An array made on one thread and freed on another enters the freeing thread's cache; a thread's
// kept arrays are freed when it ends (the leak checker of the sanitizer build sees any left).
TEST(WordCache, ArraysMayBeFreedOnAnotherThread) {
  releasecachedwords();
  uint64_t* made = heapwords(40);
  uint64_t* seen = nullptr;
  std::thread([&] {
    wordfree(made);
    seen = heapwords(40);
    wordfree(seen);
    wordfree(heapwords(2000));
  }).join();
  EXPECT_EQ(seen, made);
  EXPECT_EQ(cachedwords(), 0u);
}

} // namespace
