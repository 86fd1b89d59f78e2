// Hyperbolic functions and their inverses, from exp, log and sqrt.
#include "number/vastreal.h"

vastreal cosh(vastreal x) {
  const vastreal E = exp(x);
  return (E + vastreal(1) / E) / vastreal(2);
}

vastreal sinh(vastreal x) {
  const vastreal E = exp(x);
  return (E - vastreal(1) / E) / vastreal(2);
}

vastreal tanh(vastreal x) {
  const vastreal E2 = exp(vastreal(2) * x);
  return (E2 - vastreal(1)) / (E2 + vastreal(1));
}

vastreal asinh(vastreal x) {
  const vastreal r = sqrt(x * x + vastreal(1));
  return x.sign() >= 0 ? log(x + r) : -log(r - x);
}

vastreal acosh(vastreal x) {
  const vastreal r = sqrt(x * x - vastreal(1));
  return x.sign() >= 0 ? log(x + r) : -log(r - x);
}

vastreal atanh(vastreal x) {
  return log((vastreal(1) + x) / (vastreal(1) - x)) / vastreal(2);
}
