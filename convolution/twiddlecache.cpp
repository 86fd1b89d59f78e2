// The keyed twiddle cache: a fixed array of slots, one per (prime, kind, direction, part,
// power of two in the length, whether the length has the factor 3); each slot heads a list of
// the tables published for it, newest first, each checked by its full key on a look-up.
//
// A look-up reads the slot's head with acquire order and walks the list: every entry it reaches
// was filled before it was linked in (release order under the lock), and is never changed again.
// Publishing takes the one lock: entries come from a dense static pool in the order they are
// published, so that no allocation of the cache's own lies between the products' arrays on the
// heap; the pool is all the end of the run has to destroy.
#include "convolution/twiddlecache.h"

#include "config/assertion.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"

#include <atomic>
#include <bit>
#include <mutex>

namespace vastreal_internal {

namespace {

constexpr int PRIMES = 3 + NDOUBLEPRIMES, KINDS = static_cast<int>(twiddlekind::count),
              LENGTHBITS = 64;
constexpr int SLOTS = PRIMES * KINDS * 2 * 2 * LENGTHBITS * 2;

int primeindex(uint64_t m) {
  switch (modulusexponent(m)) {
  case 32:
    return 0;
  case 34:
    return 1;
  case 40:
    return 2;
  default:
    for (int k = 0; k < NDOUBLEPRIMES; ++k)
      if (m == DOUBLEPRIMES[k]) return 3 + k;
    assertionfailed(SOURCE_MODINT, __LINE__, "m is a transform prime");
  }
}

int slotof(const twiddlekey& key) {
  const int bits = key.length == 0 ? 0 : std::countr_zero(key.length) & (LENGTHBITS - 1);
  const int threefold = (key.length & (key.length - 1)) != 0;
  return ((((primeindex(key.prime) * KINDS + static_cast<int>(key.kind)) * 2 +
            (key.direction > 0)) *
               2 +
           (key.part != 0)) *
              LENGTHBITS +
          bits) *
             2 +
         threefold;
}

constexpr int POOLSIZE = 4096;

template <class T> struct entry {
  twiddletable<T> table;
  const entry* next = nullptr; // the slot's older entry
};

template <class T> struct tablepool {
  std::atomic<const entry<T>*> heads[SLOTS] = {};
  entry<T> entries[POOLSIZE];
  int used = 0; // under publishlock
};

template <class T> tablepool<T>& poolof();

tablepool<uint64_t> wordslots;
tablepool<double> doubleslots;
template <> tablepool<uint64_t>& poolof() {
  return wordslots;
}
template <> tablepool<double>& poolof() {
  return doubleslots;
}

std::mutex publishlock; // serialises the publishers of both pools

template <class T>
const twiddletable<T>* find(const tablepool<T>& pool, int slot, const twiddlekey& key,
                            uint64_t minsize) {
  for (const entry<T>* e = pool.heads[slot].load(std::memory_order_acquire); e; e = e->next)
    if (e->table.key == key && e->table.values.size() >= minsize) return &e->table;
  return nullptr;
}

} // namespace

template <class T> const twiddletable<T>* findtwiddles(const twiddlekey& key, uint64_t minsize) {
  return find(poolof<T>(), slotof(key), key, minsize);
}

template <class T>
const twiddletable<T>& publishtwiddles(const twiddlekey& key, std::vector<T>&& values) {
  tablepool<T>& pool = poolof<T>();
  const int slot = slotof(key);
  std::lock_guard<std::mutex> held(publishlock);
  if (const twiddletable<T>* t = find(pool, slot, key, values.size())) return *t;
  vrassert(pool.used < POOLSIZE, SOURCE_MODINT, "twiddle tables < POOLSIZE");
  entry<T>& e = pool.entries[pool.used++];
  e.table.key = key;
  e.table.values = std::move(values);
  e.next = pool.heads[slot].load(std::memory_order_relaxed);
  pool.heads[slot].store(&e, std::memory_order_release);
  return e.table;
}

template const twiddletable<uint64_t>* findtwiddles(const twiddlekey&, uint64_t);
template const twiddletable<double>* findtwiddles(const twiddlekey&, uint64_t);
template const twiddletable<uint64_t>& publishtwiddles(const twiddlekey&, std::vector<uint64_t>&&);
template const twiddletable<double>& publishtwiddles(const twiddlekey&, std::vector<double>&&);

} // namespace vastreal_internal
