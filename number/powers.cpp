// Integer powers by repeated squaring, and the roots built on inverseroot.
// Powers multiply at the operands' precision (the product rules truncate, never round); a
// negative power is the reciprocal of the positive one at that power's precision, so its base
// must carry a finite precision. Roots of zero are exact zero and never reach inverseroot.
#include "number/vastreal.h"

namespace {

// x^n from the lowest bit up: the squarings of the leading even part are not multiplied into
// the result, which starts at the first set bit.
vastreal unsignedpow(vastreal x, unsigned long n) {
  if (n == 0) return vastreal(1);
  while (n % 2 == 0) {
    x = x * x;
    n /= 2;
  }
  vastreal r = x;
  while (n >= 2) {
    x = x * x;
    n /= 2;
    if (n % 2 == 1) r = r * x;
  }
  return r;
}

vastreal signedpow(vastreal x, long n) {
  if (n >= 0) return unsignedpow(x, static_cast<unsigned long>(n));
  // The magnitude of the most negative exponent is taken in unsigned arithmetic.
  return inverseroot(unsignedpow(x, 0ul - static_cast<unsigned long>(n)), 1);
}

} // namespace

vastreal pow(vastreal x, unsigned n) {
  return unsignedpow(x, n);
}
vastreal pow(vastreal x, unsigned long n) {
  return unsignedpow(x, n);
}
vastreal pow(vastreal x, int n) {
  return signedpow(x, n);
}
vastreal pow(vastreal x, long n) {
  return signedpow(x, n);
}

vastreal sqrt(vastreal x) {
  if (x.sign() == 0) return vastreal(0);
  return x * inverseroot(x, 2);
}

// x * (x^2)^(-1/3): x^2 is positive, so a negative x gives the negative cube root.
vastreal cbrt(vastreal x) {
  if (x.sign() == 0) return vastreal(0);
  return x * inverseroot(x * x, 3);
}

vastreal root(vastreal x, unsigned n) {
  if (x.sign() == 0) return vastreal(0);
  return vastreal(1) / inverseroot(x, n);
}
