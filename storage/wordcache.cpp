// The word cache: keeping a freed array, and freeing a thread's kept arrays when it ends.
#include "storage/wordcache.h"

#include "config/sanitizer.h"
#include "storage/workspace.h"

#include <cstdlib>

#if VASTREAL_ADDRESSSANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace vastreal_internal {

namespace {

// One thread's kept arrays: a list per class through the header word data[-2].
struct wordcache {
  uint64_t* head[Cacheclasses];
  uint32_t count[Cacheclasses];
  uint64_t words;  // words of all kept arrays
  bool registered; // its clean-up at thread end is set up
  bool closed;     // the thread is ending: nothing is kept any more
};

// Zero-initialised and trivially destructible, so that reaching it needs no guard.
thread_local constinit wordcache threadwordcache = {};

void releaseall(wordcache& c) {
  for (uint32_t k = 0; k < Cacheclasses; ++k) {
    while (c.head[k]) {
      uint64_t* data = c.head[k];
      c.head[k] = reinterpret_cast<uint64_t*>(data[-2]);
#if VASTREAL_ADDRESSSANITIZER
      ASAN_UNPOISON_MEMORY_REGION(data, sizeof(uint64_t) * classcapacity(k));
#endif
      std::free(data - Smallheader);
    }
    c.count[k] = 0;
  }
  c.words = 0;
}

// Its destructor runs when the thread ends (for the main thread, before the destructors of
// static objects, whose frees then find the cache closed).
struct cachecleanup {
  ~cachecleanup() {
    releaseall(threadwordcache);
    threadwordcache.closed = true;
    threadwordcache.registered = false;
  }
};

} // namespace

uint64_t* takecached(uint32_t k) {
  wordcache& c = threadwordcache;
  uint64_t* data = c.head[k];
  if (!data) return nullptr;
  c.head[k] = reinterpret_cast<uint64_t*>(data[-2]);
  --c.count[k];
  c.words -= classcapacity(k);
#if VASTREAL_ADDRESSSANITIZER
  ASAN_UNPOISON_MEMORY_REGION(data, sizeof(uint64_t) * classcapacity(k));
#endif
  return data;
}

bool keepcached(uint64_t* data, uint32_t k) {
  wordcache& c = threadwordcache;
  if (!c.registered) [[unlikely]] {
    if (c.closed) return false;
    thread_local cachecleanup cleanup;
    (void)cleanup;
    c.registered = true;
  }
  const uint32_t capacity = classcapacity(k);
  if (c.count[k] >= Cachedepth || c.words + capacity > Cachebound) return false;
  data[-2] = reinterpret_cast<uint64_t>(c.head[k]);
  c.head[k] = data;
  ++c.count[k];
  c.words += capacity;
#if VASTREAL_ADDRESSSANITIZER
  ASAN_POISON_MEMORY_REGION(data, sizeof(uint64_t) * capacity);
#endif
  return true;
}

void releasecachedwords() {
  releaseall(threadwordcache);
}

uint64_t cachedwords() {
  return threadwordcache.words;
}

uint32_t cachedarrays(uint32_t k) {
  return threadwordcache.count[k];
}

} // namespace vastreal_internal
