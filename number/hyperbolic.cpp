// Hyperbolic functions and their inverses, from exp, log and sqrt, each worked with guard limbs
// (the reciprocals and differences cancel leading digits) and cut to the argument's precision.
// At zero the odd functions are exact zeros. sinh and tanh of a small x cancel as many leading
// digits as x has zeros after the point, which their working precision adds; where x^2 lies
// below the precision, sinh x = tanh x = x to every digit kept, and x itself is returned.
#include "number/functioncache.h"

#include <cstdint>

using namespace vastreal_internal;

namespace {

// |x| < Base^E (E = x's exponent in limbs) gives |f(x) - x| < |x| Base^(2E) for sinh and tanh,
// less than one unit of x's last limb (at most |x| Base^(1-P), P its precision in limbs) once
// -2E >= P: in digits, -2 exponent >= precision.
bool isitsownvalue(const vastreal& x) {
  return x.sign() != 0 && x.precision() != EXACT &&
         -2 * int64_t{x.exponent()} >= int64_t{x.precision()};
}

// Guard limbs plus the digits that the difference 1 - 1/e^x (or the like) cancels; below the
// point these are fewer than half the precision (else x is its own value).
uint32_t smallargumentprecision(const vastreal& x) {
  const uint32_t p = guarded(x.precision());
  if (p == EXACT || x.exponent() >= 0) return p;
  return p + static_cast<uint32_t>(-x.exponent());
}

} // namespace

vastreal cosh(vastreal x) {
  const uint32_t p = x.precision();
  const vastreal E = exp(raised(x, guarded(p)));
  return cut((E + vastreal(1) / E) / vastreal(2), p);
}

vastreal sinh(vastreal x) {
  if (isitsownvalue(x)) return x;
  const uint32_t p = x.precision();
  const vastreal E = exp(raised(x, smallargumentprecision(x)));
  return cut((E - vastreal(1) / E) / vastreal(2), p);
}

vastreal tanh(vastreal x) {
  if (isitsownvalue(x)) return x;
  const uint32_t p = x.precision();
  const vastreal E2 = exp(vastreal(2) * raised(x, smallargumentprecision(x)));
  return cut((E2 - vastreal(1)) / (E2 + vastreal(1)), p);
}

vastreal asinh(vastreal x) {
  if (x.sign() == 0) return vastreal(0);
  const uint32_t p = x.precision();
  x = raised(x, guarded(p));
  const vastreal r = sqrt(x * x + vastreal(1));
  return cut(x.sign() >= 0 ? log(x + r) : -log(r - x), p);
}

vastreal acosh(vastreal x) {
  const uint32_t p = x.precision();
  x = raised(x, guarded(p));
  const vastreal r = sqrt(x * x - vastreal(1));
  return cut(x.sign() >= 0 ? log(x + r) : -log(r - x), p);
}

vastreal atanh(vastreal x) {
  if (x.sign() == 0) return vastreal(0);
  const uint32_t p = x.precision();
  x = raised(x, guarded(p));
  return cut(log((vastreal(1) + x) / (vastreal(1) - x)) / vastreal(2), p);
}
