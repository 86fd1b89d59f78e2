// The current modulus, modular powers and the roots of unity.
#include "convolution/modint.h"

#include "convolution/twiddlecache.h"

namespace vastreal_internal {

constinit thread_local uint64_t modulus = MODULUS0;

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

uint64_t modpow(uint64_t x, uint64_t e, uint64_t m) {
  return withprimeform(m, [&](auto form) { return power<decltype(form)>(x, e); });
}

uint64_t modpow(uint64_t x, uint64_t e) {
  return modpow(x, e, modulus);
}

uint64_t rootofunity(uint64_t m, uint64_t g, uint64_t n, int isign) {
  const int direction = isign > 0 ? 1 : 0;
  return wordtwiddles({m, g, n, 1, twiddlekind::root, static_cast<int8_t>(direction), 0},
                      [&](std::vector<uint64_t>& root) {
                        const uint64_t q = (m - 1) / n;
                        root.assign(1, modpow(g, direction ? (m - 1) - q : q, m));
                      })[0];
}

} // namespace vastreal_internal
