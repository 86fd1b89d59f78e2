// The current modulus and modular powers.
#include "convolution/modint.h"

#include <bit>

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

namespace {

// A direct-mapped memo of roots: one slot per form of the modulus, direction, power of two in
// n and whether n has another factor; the full key is checked, so a collision only recomputes.
struct rootentry {
  uint64_t m = 0, g = 0, n = 0, root = 0;
  int isign = 0;
};
constexpr int ROOTSLOTS = 3 * 2 * 2 * 64;
rootentry rootmemo[ROOTSLOTS];

} // namespace

uint64_t rootofunity(uint64_t g, uint64_t n, int isign) {
  const int form = modulusexponent(modulus) == 32 ? 0 : modulusexponent(modulus) == 34 ? 1 : 2;
  const int direction = isign > 0 ? 1 : 0;
  const int slot =
      ((form * 2 + direction) * 2 + ((n & (n - 1)) != 0)) * 64 + (std::countr_zero(n) & 63);
  rootentry& e = rootmemo[slot];
  if (e.m != modulus || e.g != g || e.n != n || e.isign != direction) {
    const uint64_t q = (modulus - 1) / n;
    e = {modulus, g, n, modpow(g, direction ? (modulus - 1) - q : q), direction};
  }
  return e.root;
}
