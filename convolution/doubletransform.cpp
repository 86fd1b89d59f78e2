// The start-up check and the length and bound test of the double-precision transforms, in a
// unit compiled for every processor; their kernels are in doubletransformavx2.cpp.
#include "convolution/doubletransform.h"

#include "config/radix.h"

// Here, in code compiled for every processor: the check runs at start-up.
bool processorhasfma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool vastreal_internal::usedoubletransforms = processorhasfma();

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
