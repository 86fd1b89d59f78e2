// The current modulus and modular powers.
#include "convolution/modint.h"

uint64_t modulus = MODULUS0;

namespace {

// Right-to-left square-and-multiply modulo the prime of form P.
template <class P> uint64_t power(uint64_t x, uint64_t e) {
  if (e == 0) return 1;
  // Square past the low zero bits; the first one bit starts the result.
  while ((e & 1) == 0) {
    x = P::mul(x, x);
    e >>= 1;
  }
  e >>= 1;
  uint64_t result = x;
  while (e != 0) {
    x = P::mul(x, x);
    if (e & 1) result = P::mul(result, x);
    e >>= 1;
  }
  return result;
}

} // namespace

uint64_t modpow(uint64_t x, uint64_t e) {
  return withprimeform(modulus, [&](auto form) { return power<decltype(form)>(x, e); });
}
