// Hyperbolic functions and their inverses, from exp, log and sqrt, each worked with guard limbs
// (the reciprocals and differences cancel leading digits) and cut to the argument's precision.
#include "number/functioncache.h"

vastreal cosh(vastreal x) {
  const uint32_t p = x.precision();
  const vastreal E = exp(raised(x, guarded(p)));
  return cut((E + vastreal(1) / E) / vastreal(2), p);
}

vastreal sinh(vastreal x) {
  const uint32_t p = x.precision();
  const vastreal E = exp(raised(x, guarded(p)));
  return cut((E - vastreal(1) / E) / vastreal(2), p);
}

vastreal tanh(vastreal x) {
  const uint32_t p = x.precision();
  const vastreal E2 = exp(vastreal(2) * raised(x, guarded(p)));
  return cut((E2 - vastreal(1)) / (E2 + vastreal(1)), p);
}

vastreal asinh(vastreal x) {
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
  const uint32_t p = x.precision();
  x = raised(x, guarded(p));
  return cut(log((vastreal(1) + x) / (vastreal(1) - x)) / vastreal(2), p);
}
