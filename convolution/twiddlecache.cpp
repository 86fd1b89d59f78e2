// The keyed twiddle cache: a fixed array of slots, one per (prime, kind, direction, part,
// power of two in the length, whether the length has the factor 3); a slot's key is checked
// in full on every look-up. Every slot lies in static storage (zero pages until used), so that
// no allocation of the cache's own lies between the products' arrays on the heap.
#include "convolution/twiddlecache.h"

#include "config/assertion.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"

#include <bit>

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

// The tables themselves in a dense static pool, handed out in the order slots are first used;
// a slot holds the pool index plus 1 (0: empty). No table moves, nothing is allocated per table
// but its values, and the pool is all the end of the run has to destroy.
constexpr int POOLSIZE = 4096;

template <class T> struct tablepool {
  uint16_t index[SLOTS] = {};
  twiddletable<T> tables[POOLSIZE];
  int used = 0;
};
static_assert(POOLSIZE < 65536);

template <class T> twiddletable<T>& lookup(tablepool<T>& pool, const twiddlekey& key) {
  uint16_t& slot = pool.index[slotof(key)];
  if (slot == 0) {
    vrassert(pool.used < POOLSIZE, SOURCE_MODINT, "twiddle tables < POOLSIZE");
    slot = static_cast<uint16_t>(++pool.used);
  }
  twiddletable<T>& t = pool.tables[slot - 1];
  if (!(t.key == key)) {
    t.key = key;
    std::vector<T>().swap(t.values);
  }
  return t;
}

tablepool<uint64_t> wordslots;
tablepool<double> doubleslots;

} // namespace

twiddletable<uint64_t>& wordtwiddles(const twiddlekey& key) {
  return lookup(wordslots, key);
}

twiddletable<double>& doubletwiddles(const twiddlekey& key) {
  return lookup(doubleslots, key);
}
