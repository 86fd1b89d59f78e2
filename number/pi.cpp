// The library's pi: the Chudnovsky series summed by exact binary splitting, kept between calls.
// A request for more precision sums only the missing terms and merges them into the kept sums,
// and refines the kept 1/sqrt(640320) from its previous value.
//   pi = 53360 * sqrt(640320) * Q / T,   T = sum a(k) p(0..k) q(k+1..N), Q = prod q(k)
#include "config/assertion.h"
#include "number/functioncache.h"

#include <cmath>

namespace {

// Terms shrink by 640320^3 / 1728 = 151931373056000 each, about 14.18 decimal digits; this is
// the factor per digit of the radix, as a count of terms per natural-log unit of precision.
constexpr double TERMSPERDIGIT = 0.03062369749669182;

struct seriesconstants {
  vastreal A, B, C, one, two, five, six;
};

// The kept state, declared in the order of its release (reverse): the logarithm's cache lives in
// logarithm.cpp and is released first.
vastreal pivalue;
vastreal keptT, keptQ, keptP, keptroot;
uint32_t keptterms = 0;
uint64_t radixcopy = 0;
seriesconstants constants;

void releasepi() {
  constants = seriesconstants{};
  keptroot = keptP = keptQ = keptT = vastreal();
  keptterms = 0;
  pivalue = vastreal();
}

void makeconstants() {
  constants.A = vastreal(13591409);
  constants.B = vastreal(545140134);
  constants.C = vastreal(101568000) * vastreal(107701824); // 640320^3 / 24
  constants.one = vastreal(1);
  constants.two = vastreal(2);
  constants.five = vastreal(5);
  constants.six = vastreal(6);
}

vastreal terma(uint32_t n) {
  vastreal a = constants.B * vastreal(n) + constants.A;
  a.sign(n % 2 ? -1 : 1);
  return a;
}

vastreal termp(uint32_t n) {
  if (n == 0) return constants.one;
  const vastreal k(n);
  const seriesconstants& c = constants;
  return ((c.six * k - c.one) * (c.two * k - c.one)) * (c.six * k - c.five);
}

vastreal termq(uint32_t n) {
  if (n == 0) return constants.one;
  const vastreal k(n);
  return ((constants.C * k) * k) * k;
}

// T, Q, P of the terms N1 .. N2 - 1, exact.
void binarysplit(uint32_t N1, uint32_t N2, vastreal& T, vastreal& Q, vastreal& P) {
  vrassert(N1 != N2, SOURCE_VRFUNC, "N1 != N2");
  const uint32_t n = N1;
  switch (N2 - N1) {
  case 1:
    P = termp(n);
    Q = termq(n);
    T = terma(n) * P;
    return;
  case 2: {
    const vastreal p0 = termp(n);
    P = p0 * termp(n + 1);
    const vastreal q1 = termq(n + 1);
    Q = termq(n) * q1;
    T = terma(n) * p0 * q1 + terma(n + 1) * P;
    return;
  }
  case 3: {
    const vastreal p0 = termp(n), p01 = p0 * termp(n + 1);
    P = p01 * termp(n + 2);
    const vastreal q2 = termq(n + 2), q12 = termq(n + 1) * q2;
    Q = termq(n) * q12;
    T = terma(n) * p0 * q12 + terma(n + 1) * p01 * q2 + terma(n + 2) * P;
    return;
  }
  case 4: {
    const vastreal p0 = termp(n), p01 = p0 * termp(n + 1), p012 = p01 * termp(n + 2);
    P = p012 * termp(n + 3);
    const vastreal q3 = termq(n + 3), q23 = termq(n + 2) * q3, q123 = termq(n + 1) * q23;
    Q = termq(n) * q123;
    T = terma(n) * p0 * q123 + terma(n + 1) * p01 * q23 + terma(n + 2) * p012 * q3 +
        terma(n + 3) * P;
    return;
  }
  default: {
    const uint32_t mid = N1 + (N2 - N1) / 2;
    vastreal Tl, Ql, Pl, Tr, Qr, Pr;
    binarysplit(N1, mid, Tl, Ql, Pl);
    binarysplit(mid, N2, Tr, Qr, Pr);
    T = Qr * Tl + Pl * Tr;
    Q = Ql * Qr;
    P = Pl * Pr;
  }
  }
}

// pi to precision digits from the kept state, extending it to the terms this precision needs.
vastreal computepi(uint32_t precision) {
  makeconstants();
  const uint32_t N = static_cast<uint32_t>(std::log(static_cast<double>(Basedigit)) *
                                           static_cast<double>(precision) * TERMSPERDIGIT);
  const vastreal x(640320, precision);
  if (keptterms == 0) {
    binarysplit(0, N + 1, keptT, keptQ, keptP);
    keptterms = N + 1;
    keptroot = inverseroot(x, 2);
  } else {
    if (keptterms < N + 1) {
      vastreal T, Q, P;
      binarysplit(keptterms, N + 1, T, Q, P);
      keptT = Q * keptT + keptP * T;
      keptQ = keptQ * Q;
      keptP = keptP * P;
      keptterms = N + 1;
    }
    keptroot = inverseroot(x, 2, precision, keptroot);
  }
  return (inverseroot(keptroot * keptT, 1) * vastreal(53360)) * keptQ;
}

} // namespace

// The cached value is computed with guard limbs and kept cut to the precision asked for, so
// that every limb it holds is a limb of pi: the square root and the reciprocal of the formula
// cost the last limb or so of their precision.
const vastreal& cachedpi(uint32_t precision) {
  vrassert(precision != EXACT, SOURCE_VRFUNC, "precision != EXACT");
  registerrelease(RELEASE_FUNCTIONS, releasepi);
  if (!pivalue.vr || Base != radixcopy) {
    keptterms = 0;
    pivalue = cut(computepi(guarded(precision)), precision);
    radixcopy = Base;
  } else if (pivalue.precision() < precision) {
    pivalue = cut(computepi(guarded(precision)), precision);
  }
  return pivalue;
}

vastreal pi(uint32_t precision) {
  vastreal value = cachedpi(precision);
  value.precision(precision);
  return value;
}

uint32_t pikeptterms() {
  return keptterms;
}
