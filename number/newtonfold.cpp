// The folded last steps of quotient and square root (see number/newtonfold.h). The half
// precision h carries FOLDGUARDLIMBS limbs beyond half the limbs, which cover the limb or two an
// approximation from inverseroot may lose: the error left is about the square of y's. The
// remainder and the correction work FOLDGUARDLIMBS limbs beyond p: the remainder is as large as
// y's error, so at p its precision would end a limb or two above the result's last limb.
#include "number/newtonfold.h"

#include "config/radix.h"

namespace {

// From this many limbs of result on the fold pays for its extra sums.
constexpr uint32_t FOLDLIMBS = 12;
constexpr uint32_t FOLDGUARDLIMBS = 2;
static_assert(FOLDLIMBS / 2 + FOLDGUARDLIMBS < FOLDLIMBS);

// Half of p's limbs, rounded up, and the guard, in digits.
uint32_t halfprecision(uint32_t p) {
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t limbs = (p + b - 1) / b;
  return ((limbs + 1) / 2 + FOLDGUARDLIMBS) * b;
}

vastreal cut(vastreal x, uint32_t p) {
  x.precision(p);
  return x;
}

// p digits and the guard limbs.
uint32_t guardedprecision(uint32_t p) {
  return p + FOLDGUARDLIMBS * static_cast<uint32_t>(Basedigits);
}

} // namespace

bool foldpays(uint32_t p) {
  return p != EXACT && p >= FOLDLIMBS * static_cast<uint32_t>(Basedigits);
}

vastreal foldedquotient(const vastreal& d1, const vastreal& d2, uint32_t p) {
  const uint32_t h = halfprecision(p);
  const vastreal y = inverseroot(d2, 1, h);
  // The operands as they are, cut to p: their limbs are taken as exact for the remainder.
  const uint32_t g = guardedprecision(p);
  vastreal a = d1, d = d2;
  if (a.precision() > p) a.precision(p);
  if (d.precision() > p) d.precision(p);
  vastreal q0 = cut(a, h) * y;
  a.precision(g);
  d.precision(g);
  q0.precision(g);
  const vastreal r = a - d * q0;
  return cut(q0 + y * r, p);
}

vastreal foldedsqrt(const vastreal& x) {
  const uint32_t p = x.precision();
  const uint32_t h = halfprecision(p);
  const vastreal y = inverseroot(x, 2, h);
  vastreal z = cut(x, h) * y;
  const uint32_t g = guardedprecision(p);
  z.precision(g);
  const vastreal r = cut(x, g) - z * z;
  return cut(z + (y * r) / vastreal(2), p);
}
