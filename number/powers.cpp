// Integer powers by repeated squaring, and the roots built on inverseroot.
// A power of an inexact x is worked with guard limbs that grow with log2(n) and cut back to x's
// precision: the squarings' truncation errors add up to about n units of the last limb. A
// negative power is the reciprocal of the positive one, so its base must carry a finite
// precision. Roots of zero are exact zero and never reach inverseroot.
#include "number/powers.h"

#include "config/radix.h"
#include "core/keptproduct.h"
#include "number/inverseroot.h"

#include <algorithm>
#include <bit>
#include <cstdint>

using namespace vastreal_internal;

namespace {

// Guard limbs for x^n. The at most 2 log2(n) truncated products at P limbs each err by less
// than Base^(1-P) relatively, and the errors grow with the powers they are raised to: together
// less than 2n Base^(1-P). With G more limbs that is below one unit of the P-th limb, at least
// Base^(-P) relatively, once 2n <= Base^(G-1). Every Base is at least 2^perlimb.
uint32_t powerguardlimbs(unsigned long n) {
  const uint32_t bits = static_cast<uint32_t>(std::bit_width(n)) + 1; // 2n < 2^bits
  const uint32_t perlimb = static_cast<uint32_t>(std::bit_width(Base)) - 1;
  return 1 + (bits + perlimb - 1) / perlimb;
}

// x's precision raised by the guard limbs for x^n (exact stays exact).
uint32_t powerprecision(const vastreal& x, unsigned long n) {
  const uint32_t p = x.precision();
  if (p == EXACT) return EXACT;
  const uint64_t work = uint64_t{p} + uint64_t{powerguardlimbs(n)} * static_cast<uint32_t>(Basedigits);
  return static_cast<uint32_t>(std::min<uint64_t>(work, EXACT - 1));
}

vastreal unsignedpow(vastreal x, unsigned long n) {
  const uint32_t p = x.precision();
  if (n < 2 || p == EXACT) return truncatedpow(x, n);
  x.precision(powerprecision(x, n));
  vastreal r = truncatedpow(x, n);
  r.precision(p);
  return r;
}

vastreal signedpow(vastreal x, long n) {
  if (n >= 0) return unsignedpow(x, static_cast<unsigned long>(n));
  // The magnitude of the most negative exponent is taken in unsigned arithmetic.
  const unsigned long m = 0ul - static_cast<unsigned long>(n);
  const uint32_t p = x.precision();
  if (p == EXACT) return inverseroot(truncatedpow(x, m), 1);
  x.precision(powerprecision(x, m));
  vastreal r = inverseroot(truncatedpow(x, m), 1);
  r.precision(p);
  return r;
}

} // namespace

// The squarings of the leading even part are not multiplied into the result, which starts at
// the first set bit.
vastreal vastreal_internal::truncatedpow(vastreal x, unsigned long n) {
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

// x x^(-1/2): the inverse root's last step takes the limbs of x that this product takes when
// their precisions agree, so that step's transform of x serves here too.
vastreal sqrt(vastreal x) {
  if (x.sign() == 0) return vastreal(0);
  keptproduct kept(x.vr);
  const vastreal y = inverseroot(x, 2, ALLWORDS, vastreal(), ALLWORDS, &kept, true);
  checkbase(y.vr, SOURCE_VRFUNC);
  if (vrstruct* r = kept.times(y.vr, false)) return vastreal(r);
  return x * y;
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
