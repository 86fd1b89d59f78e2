// The start-up check, the length and bound test and the entry points of the double-precision
// transforms, in a unit compiled for every processor: each entry point calls the eight-lane
// kernels (doubletransformavx512.cpp) where useavx512 is set, else the four-lane ones
// (doubletransformavx2.cpp); both give the same words. (The columns of the four primes take
// the four-lane kernel.)
#include "convolution/doubletransform.h"

#include "config/radix.h"
#include "convolution/avx2.h"
#include "convolution/doubletransformavx2.h"
#include "convolution/doubletransformavx512.h"

namespace vastreal_internal {

// Here, in code compiled for every processor: the check runs at start-up.
bool processorhasfma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool usedoubletransforms = processorhasfma();

namespace {

long double primeproduct(int primes) {
  long double q = 1;
  for (int k = 0; k < primes; ++k) q *= static_cast<long double>(DOUBLEPRIMES[k]);
  return q;
}

} // namespace

int doubleprimesfor(uint64_t n, long double bound, bool signedsum) {
  // The lengths 2^k and 3 2^k up to 3 2^25 are the divisors of DOUBLEMAXLENGTH.
  if (n < DOUBLEMINLENGTH || DOUBLEMAXLENGTH % n != 0) return 0;
  // Margins far above the rounding of the bound's computation.
  const long double half = signedsum ? 0.5L : 1.0L, margin = 1 - 1e-12L;
  if (bound < primeproduct(3) * half * margin) return 3;
  const auto base = static_cast<long double>(Base);
  const long double carried = 0x1p31L * base * base;
  if (bound < primeproduct(4) * half * margin && bound < carried * margin) return 4;
  return 0;
}

void doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset, uint64_t count,
                            int prime, uint64_t n) {
  if (useavx512)
    avx512doubleproducttransform(data, src, offset, count, prime, n);
  else
    avx2doubleproducttransform(data, src, offset, count, prime, n);
}

void doubleresiduetransform(uint64_t* data, int prime, uint64_t n) {
  if (useavx512)
    avx512doubleresiduetransform(data, prime, n);
  else
    avx2doubleresiduetransform(data, prime, n);
}

void doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n) {
  if (useavx512)
    avx512doubleinverseproducttransform(data, prime, n);
  else
    avx2doubleinverseproducttransform(data, prime, n);
}

void doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n, int prime,
                        int32_t mode) {
  if (useavx512)
    avx512doublemultiplyinto(acc, x, y, n, prime, mode);
  else
    avx2doublemultiplyinto(acc, x, y, n, prime, mode);
}

void doubletocolumns(uint64_t* const r[NDOUBLEPRIMES], int primes, uint64_t count, uint64_t n,
                     bool signedsum) {
  if (useavx512 && primes == 3)
    avx512doubletocolumns(r[0], r[1], r[2], count, n, signedsum);
  else
    avx2doubletocolumns(r, primes, count, n, signedsum);
}

} // namespace vastreal_internal
