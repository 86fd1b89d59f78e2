// The engine of the three 64-bit primes: in-memory transforms (transform.h) on records up to
// Maxblocksize words and on the arrays of product sums, disk transforms (disktransform.h) on
// longer records; the residues are carried by recombine.
#include "convolution/productengine.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/disktransform.h"
#include "convolution/productsumavx2.h"
#include "convolution/recombine.h"
#include "convolution/transform.h"

#include <cmath>

namespace vastreal_internal {

bool primeengine::serves(uint64_t n, long double, bool) {
  return n <= MAXTRANSFORMLENGTH;
}

// n log2 n and a call's set-up (about 100). A length 3 * 2^k costs more per word than its
// neighbours 2^(k+1) and 2^(k+2): as measured with the present kernels, 0.96 times the time of
// 2^(k+2) at 192 words, 0.86 at 384, 0.80 at 768, 0.77 at 1536, 0.71 to 0.75 up to 49152, 0.82
// to 0.89 at 98304 and 196608 and 0.77 from there on (the factors below give those ratios to
// the neighbours, measured by bench/transformcost_bench).
double primeengine::transformcost(uint64_t n) {
  const double words = static_cast<double>(n);
  double factor = 1;
  if ((n & (n - 1)) != 0)
    factor = n <= 192      ? 1.35
             : n <= 384    ? 1.2
             : n <= 768    ? 1.11
             : n <= 1536   ? 1.06
             : n <= 49152  ? 1
             : n <= 196608 ? 1.15
                           : 1.05;
  return words * std::log2(words) * factor + 100;
}

void primeengine::beginpass(int prime) const {
  usemodulus(moduli[prime]);
}

// The kind of transform follows the length, not where the record is now: a record made in
// memory and moved out since is transformed back in memory, in the order its forward left.
void primeengine::forward(int prime, datastore* t, uint32_t, uint64_t n) const {
  if (n > Maxblocksize) {
    disktransform(moduli[prime], primitiveroots[prime], t->openfile(), 1, n);
    t->closefile();
  } else {
    transform(moduli[prime], primitiveroots[prime], t->fetchblock(0, static_cast<uint32_t>(n)), 1,
              n);
    t->storeblock();
  }
}

void primeengine::forward(int prime, modint* data, const uint64_t* src, uint64_t offset,
                          uint64_t count, uint64_t n) const {
  producttransform(moduli[prime], primitiveroots[prime], data, src, offset, count, n);
}

void primeengine::multiply(int prime, modint* acc, const modint* x, const modint* y,
                           uint64_t length, int32_t mode) const {
  const uint64_t m = moduli[prime];
  if (useavx2) {
    avx2multiplyinto(m, acc, x, y, length, mode);
    return;
  }
  withprimeform(m, [&](auto form) {
    if (mode == 0)
      for (uint64_t i = 0; i < length; ++i) acc[i] = form.mul(x[i], y[i]);
    else if (mode > 0)
      for (uint64_t i = 0; i < length; ++i) acc[i] = form.add(acc[i], form.mul(x[i], y[i]));
    else
      for (uint64_t i = 0; i < length; ++i) acc[i] = form.sub(acc[i], form.mul(x[i], y[i]));
  });
}

void primeengine::inverse(int prime, datastore* t, uint64_t n) const {
  if (n > Maxblocksize) {
    inversedisktransform(moduli[prime], primitiveroots[prime], t->openfile(), -1, n);
    t->closefile();
  } else {
    inversetransform(moduli[prime], primitiveroots[prime],
                     t->fetchblock(0, static_cast<uint32_t>(n)), -1, n);
    t->storeblock();
  }
}

void primeengine::inverse(int prime, modint* data, uint64_t n) const {
  inverseproducttransform(moduli[prime], primitiveroots[prime], data, n);
}

void primeengine::columns(modint* const[NMODULI], uint64_t, uint64_t, bool) const {}
void primeengine::columns(passresults&, uint32_t, uint64_t, bool) const {}

int32_t primeengine::carry(passresults& r, uint32_t count, bool signedsum, bool& negative) const {
  if (signedsum) return recombinesigned(r[0].get(), r[1].get(), r[2].get(), count, negative);
  negative = false;
  return recombine(r[0].get(), r[1].get(), r[2].get(), count);
}

} // namespace vastreal_internal
