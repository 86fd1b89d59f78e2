// The start-up check and the length and bound test of the double-precision transforms, in a
// unit compiled for every processor; their kernels are in doubletransformavx2.cpp.
#include "convolution/doubletransform.h"

// Here, in code compiled for every processor: the check runs at start-up.
bool processorhasfma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool vastreal_internal::usedoubletransforms = processorhasfma();

namespace {

long double primeproduct() {
  return static_cast<long double>(DOUBLEPRIMES[0]) * DOUBLEPRIMES[1] * DOUBLEPRIMES[2];
}

} // namespace

bool doubletransformsfit(uint64_t n, long double bound, bool signedsum) {
  // The lengths 2^k and 3 2^k up to 3 2^25 are the divisors of DOUBLEMAXLENGTH.
  if (n < DOUBLEMINLENGTH || DOUBLEMAXLENGTH % n != 0) return false;
  // A margin far above the rounding of the bound's computation.
  const long double room = primeproduct() * (signedsum ? 0.5L : 1.0L) * (1 - 1e-12L);
  return bound < room;
}
