// The engine of the three double-precision primes (doubletransform.h): records in memory only;
// the results become the words of their columns, carried by recombinewords.
#include "convolution/productengine.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/recombine.h"

#include <algorithm>

bool doubleengine::runs() {
  return useavx2 && usedoubletransforms;
}

bool doubleengine::serves(uint64_t n, long double bound, bool signedsum) {
  return runs() && n <= Maxblocksize && doubletransformsfit(n, bound, signedsum);
}

double doubleengine::transformcost(uint64_t n) {
  return primeengine::transformcost(n);
}

void doubleengine::forward(int prime, datastore* t, uint32_t count, uint64_t n) const {
  modint* words = t->fetchblock(0, static_cast<uint32_t>(n));
  doubleproducttransform(words, words, 0, count, prime, n);
  t->storeblock();
}

void doubleengine::forward(int prime, modint* data, const uint64_t* src, uint64_t offset,
                           uint64_t count, uint64_t n) const {
  doubleproducttransform(data, src, offset, count, prime, n);
}

void doubleengine::multiply(int prime, modint* acc, const modint* x, const modint* y,
                            uint64_t length, int32_t mode) const {
  doublemultiplyinto(acc, x, y, length, prime, mode);
}

void doubleengine::inverse(int prime, datastore* t, uint64_t n) const {
  doubleinverseproducttransform(t->fetchblock(0, static_cast<uint32_t>(n)), prime, n);
  t->storeblock();
}

void doubleengine::inverse(int prime, modint* data, uint64_t n) const {
  doubleinverseproducttransform(data, prime, n);
}

void doubleengine::columns(modint* const r[NDOUBLEPRIMES], uint64_t count, uint64_t n,
                           bool signedsum) const {
  doubletocolumns(r[0], r[1], r[2], count, n, signedsum);
}

// In blocks of Blocksize (this engine serves only where every record fits a block).
void doubleengine::columns(passresults& results, uint32_t count, uint64_t n, bool signedsum) const {
  datastore* r[3] = {results[0].get(), results[1].get(), results[2].get()};
  for (uint32_t position = 0; position < count;) {
    const uint32_t length = std::min(Blocksize, count - position);
    modint* x[3];
    for (int k = 0; k < 3; ++k) x[k] = r[k]->fetchblock(position, length);
    doubletocolumns(x[0], x[1], x[2], length, n, signedsum);
    for (int k = 0; k < 3; ++k) r[k]->storeblock();
    position += length;
  }
}

int32_t doubleengine::carry(passresults& r, uint32_t count, bool signedsum, bool& negative) const {
  negative = false;
  return recombinewords(r[0].get(), r[1].get(), r[2].get(), count, signedsum, negative);
}
