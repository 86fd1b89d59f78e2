// The engines of the double-precision primes (doubletransform.h), three or four of them: records
// in memory, or on disk (diskdoubletransform.h) where the length has its matrix there; the
// results become the words of their columns, carried by recombinewords.
#include "convolution/productengine.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/diskdoubletransform.h"
#include "convolution/parallelblocks.h"
#include "convolution/recombine.h"

#include <algorithm>

namespace vastreal_internal {

template <int PRIMES> bool doubleprimeengine<PRIMES>::runs() {
  return useavx2 && usedoubletransforms;
}

template <int PRIMES>
bool doubleprimeengine<PRIMES>::serves(uint64_t n, long double bound, bool signedsum) {
  const int primes = doubleprimesfor(n, bound, signedsum);
  return runs() && primes != 0 && primes <= PRIMES && (n <= Maxblocksize || diskdoubleserves(n));
}

template <int PRIMES> double doubleprimeengine<PRIMES>::transformcost(uint64_t n) {
  return primeengine::transformcost(n);
}

template <int PRIMES>
void doubleprimeengine<PRIMES>::forward(int prime, datastore* t, uint32_t count, uint64_t n) const {
  // As on the 64-bit primes, the kind of transform follows the length (passrecord).
  if (n > Maxblocksize) {
    diskdoubletransform(t->openfile(), prime, count, n);
    t->closefile();
    return;
  }
  modint* words = t->fetchblock(0, static_cast<uint32_t>(n));
  doubleproducttransform(words, words, 0, count, prime, n);
  t->storeblock();
}

template <int PRIMES>
void doubleprimeengine<PRIMES>::forward(int prime, modint* data, const uint64_t* src,
                                        uint64_t offset, uint64_t count, uint64_t n) const {
  doubleproducttransform(data, src, offset, count, prime, n);
}

template <int PRIMES>
void doubleprimeengine<PRIMES>::multiply(int prime, modint* acc, const modint* x, const modint* y,
                                         uint64_t length, int32_t mode) const {
  doublemultiplyinto(acc, x, y, length, prime, mode);
}

template <int PRIMES>
void doubleprimeengine<PRIMES>::inverse(int prime, datastore* t, uint64_t n) const {
  if (n > Maxblocksize) {
    inversediskdoubletransform(t->openfile(), prime, n);
    t->closefile();
    return;
  }
  doubleinverseproducttransform(t->fetchblock(0, static_cast<uint32_t>(n)), prime, n);
  t->storeblock();
}

template <int PRIMES>
void doubleprimeengine<PRIMES>::inverse(int prime, modint* data, uint64_t n) const {
  doubleinverseproducttransform(data, prime, n);
}

namespace {

// Columns per block of the column words formed in parallel, at least.
constexpr uint64_t COLUMNSGRAIN = 32768;

} // namespace

// In blocks among the threads (each column stands alone).
template <int PRIMES>
void doubleprimeengine<PRIMES>::columns(modint* const r[PRIMES], uint64_t count, uint64_t n,
                                        bool signedsum) const {
  forblocks(count, COLUMNSGRAIN, 8, [&](uint32_t, uint64_t begin, uint64_t length) {
    modint* x[NDOUBLEPRIMES] = {};
    for (int k = 0; k < PRIMES; ++k) x[k] = r[k] + begin;
    doubletocolumns(x, PRIMES, length, n, signedsum);
  });
}

// In blocks of Blocksize (this engine serves only where every record fits a block); records in
// memory at once, in blocks among the threads.
template <int PRIMES>
void doubleprimeengine<PRIMES>::columns(passresults& results, uint32_t count, uint64_t n,
                                        bool signedsum) const {
  bool inmemory = poolhasthreads();
  for (int k = 0; k < PRIMES; ++k) inmemory = inmemory && results[k]->location == MEMORY;
  if (inmemory) {
    modint* x[PRIMES];
    for (int k = 0; k < PRIMES; ++k) x[k] = results[k]->fetchblock(0, count);
    columns(x, count, n, signedsum);
    for (int k = 0; k < PRIMES; ++k) results[k]->storeblock();
    return;
  }
  for (uint32_t position = 0; position < count;) {
    const uint32_t length = std::min(Blocksize, count - position);
    modint* x[PRIMES];
    for (int k = 0; k < PRIMES; ++k) x[k] = results[k]->fetchblock(position, length);
    columns(x, length, n, signedsum);
    for (int k = 0; k < PRIMES; ++k) results[k]->storeblock();
    position += length;
  }
}

template <int PRIMES>
int32_t doubleprimeengine<PRIMES>::carry(passresults& r, uint32_t count, bool signedsum,
                                         bool& negative) const {
  negative = false;
  return recombinewords(r[0].get(), r[1].get(), r[2].get(), count, signedsum, negative);
}

template class doubleprimeengine<3>;
template class doubleprimeengine<4>;

} // namespace vastreal_internal
