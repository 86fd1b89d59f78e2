// The keyed twiddle cache: a fixed array of slots, one per (prime, kind, direction, part,
// power of two in the length, whether the length has the factor 3); a slot's key is checked
// in full on every look-up.
#include "convolution/twiddlecache.h"

#include "config/assertion.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"

#include <bit>
#include <memory>

namespace {

constexpr int PRIMES = 6, KINDS = static_cast<int>(twiddlekind::count), LENGTHBITS = 64;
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

// Static slots (zero pages until a slot is first used); a table never moves.
template <class T> using slotarray = twiddletable<T>[SLOTS];

template <class T> twiddletable<T>& lookup(slotarray<T>& slots, const twiddlekey& key) {
  twiddletable<T>& t = slots[slotof(key)];
  if (!(t.key == key)) {
    t.key = key;
    std::vector<T>().swap(t.values);
  }
  return t;
}

slotarray<uint64_t> wordslots;
slotarray<double> doubleslots;

} // namespace

twiddletable<uint64_t>& wordtwiddles(const twiddlekey& key) {
  return lookup(wordslots, key);
}

twiddletable<double>& doubletwiddles(const twiddlekey& key) {
  return lookup(doubleslots, key);
}

void cleartwiddles() {
  for (auto& slot : wordslots) slot = {};
  for (auto& slot : doubleslots) slot = {};
}
