// Chudnovsky binary splitting.
//
// The seven series constants are module globals. They are made (and given the working
// precision) by every call of chudnovskypi and stay until the library's exit sequence, which
// empties them through a release hook before the function module's caches and the workspace
// go. Static clean-up never destroys them, so that release happens exactly once and in that
// order.
#include "program/chudnovsky.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "number/multiplysum.h"
#include "program/exactsplit.h"
#include "program/guardprecision.h"
#include "program/stageclock.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Terms per nat of accuracy: just below 1 / ln(640320^3 / 1728) = 0.030623697496693213.
constexpr double TERMSPERNAT = 0.03062369749669182;

// The first n terms fall short of n ln(640320^3 / 1728) nats of accuracy by at most 1.05.
constexpr double SERIESSHORTFALLNATS = 2;

constexpr int A = 13591409;
constexpr int B = 545140134;
// C = 640320^3 / 24 = 10939058860032000, made as the exact product of two 32-bit factors.
constexpr int CFACTOR1 = 101568000;
constexpr int CFACTOR2 = 107701824;
static_assert(640320LL * 640320 * 640320 / 24 == static_cast<long long>(CFACTOR1) * CFACTOR2);

// pi = 53360 sqrt(640320) Q / T.
constexpr int SQRTARGUMENT = 640320;
constexpr int FACTOR = 53360;

struct seriesconstants {
  vastreal a, b, c, one, two, five, six;
};

// Holds the constants without destroying them at static clean-up (see the top of the file).
union keptconstants {
  seriesconstants c;
  constexpr keptconstants() : c() {}
  ~keptconstants() {}
};

constinit keptconstants kept;
seriesconstants& K = kept.c;

void releaseconstants() {
  K = seriesconstants();
}

void makeconstants(uint32_t precision) {
  registerrelease(RELEASE_PROGRAM, releaseconstants);
  K.a = vastreal(A);
  K.b = vastreal(B);
  K.c = vastreal(CFACTOR1) * vastreal(CFACTOR2);
  K.one = vastreal(1);
  K.two = vastreal(2);
  K.five = vastreal(5);
  K.six = vastreal(6);
  for (vastreal* x : {&K.a, &K.b, &K.c, &K.one, &K.two, &K.five, &K.six}) x->precision(precision);
}

// The longest range split in exact integers: products of up to a few hundred limbs.
constexpr uint32_t EXACTTERMS = 128;

// Work units: the total expected, the units done, and the last percentage written (kept from
// run to run, so that a percentage equal to it is not written again).
uint32_t progresstotal = 0;
uint32_t progressdone = 0;
uint32_t progresslast = 0;

void progress(uint32_t units) {
  progressdone += units;
  if (progresstotal == 0) return;
  uint32_t percent = static_cast<uint32_t>(100.0 * progressdone / progresstotal);
  if (percent == progresslast) return;
  std::cerr << percent << "% complete\r" << std::flush;
  progresslast = percent;
}

} // namespace

uint32_t chudnovskyterms(uint32_t digits) {
  double logbase = std::log(static_cast<double>(Basedigit));
  auto terms = [](double nats) { return static_cast<uint32_t>(nats * TERMSPERNAT); };
  uint32_t m = terms(logbase * digits);
  uint32_t needed = terms(logbase * fractiondigits(digits) + CUTMARGINNATS + SERIESSHORTFALLNATS);
  return m < needed ? needed : m;
}

vastreal terma(uint32_t n) {
  if (n == 0) return K.a;
  vastreal x = K.b * vastreal(n) + K.a;
  if (n % 2 == 1) x.sign(-1);
  return x;
}

vastreal termp(uint32_t n) {
  if (n == 0) return K.one;
  vastreal m(n);
  return ((K.six * m - K.one) * (K.two * m - K.one)) * (K.six * m - K.five);
}

vastreal termq(uint32_t n) {
  if (n == 0) return K.one;
  vastreal m(n);
  return ((K.c * m) * m) * m;
}

void binsplit(uint32_t n1, uint32_t n2, vastreal& t, vastreal& q, vastreal* p) {
  vrassert(n1 != n2, SOURCE_DIDUZE, "N1 != N2");
  // Short ranges in exact integers while they fit the precision of the constants; the products
  // of handles below give the same values.
  if (n2 - n1 <= EXACTTERMS && exactsplit(n1, n2, K.one.vr->prec, t, q, p, progress)) return;
  uint32_t n = n1;
  switch (n2 - n1) {
  case 1: {
    vastreal p0 = termp(n);
    t = terma(n) * p0;
    q = termq(n);
    if (p) *p = p0;
    progress(1);
    break;
  }
  case 2: {
    vastreal p0 = termp(n), q1 = termq(n + 1);
    vastreal p01 = p0 * termp(n + 1);
    t = (q1 * terma(n)) * p0 + terma(n + 1) * p01;
    q = termq(n) * q1;
    if (p) *p = p01;
    progress(4);
    break;
  }
  case 3: {
    vastreal p0 = termp(n), q1 = termq(n + 1), q2 = termq(n + 2);
    vastreal p01 = p0 * termp(n + 1);
    vastreal p012 = p01 * termp(n + 2);
    t = ((terma(n) * p0) * q1) * q2 + (terma(n + 1) * p01) * q2 + terma(n + 2) * p012;
    q = (termq(n) * q1) * q2;
    if (p) *p = p012;
    progress(8);
    break;
  }
  case 4: {
    vastreal p0 = termp(n), q1 = termq(n + 1), q2 = termq(n + 2), q3 = termq(n + 3);
    vastreal p01 = p0 * termp(n + 1);
    vastreal p012 = p01 * termp(n + 2);
    vastreal p0123 = p012 * termp(n + 3);
    t = (((terma(n) * p0) * q1) * q2) * q3 + ((terma(n + 1) * p01) * q2) * q3 +
        (terma(n + 2) * p012) * q3 + terma(n + 3) * p0123;
    q = ((termq(n) * q1) * q2) * q3;
    if (p) *p = p0123;
    progress(12);
    break;
  }
  default: {
    // Split at the midpoint; the right half forms P only when the caller needs it.
    uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(n1) + n2) / 2);
    vastreal t1, q1, p1, t2, q2, p2;
    binsplit(n1, mid, t1, q1, &p1);
    binsplit(mid, n2, t2, q2, p ? &p2 : nullptr);
    multiplysum(q2, t1, p1, t2, q1, t, &q);
    if (p) *p = p1 * p2;
    progress(n2 - n1);
    break;
  }
  }
}

vastreal chudnovskypi(uint32_t digits) {
  std::cerr << "Using the Chudnovsky brothers' binary splitting algorithm" << std::endl;
  uint32_t work = workingdigits(digits, CHUDNOVSKYEXTRALIMBS);
  makeconstants(work);

  uint32_t m = chudnovskyterms(digits);
  progresstotal =
      m == 0 ? 0 : static_cast<uint32_t>(m * std::log(static_cast<double>(m)) / std::log(2.0) + m);
  progressdone = 0;

  stageclock clock;
  vastreal t, q;
  binsplit(0, m + 1, t, q, nullptr);
  std::cerr << "100% complete,";
  clock.finish(std::cerr);

  std::cerr << "Final value";
  clock.start();
  // pi = 53360 sqrt(640320) Q / T = n r with n = 53360 Q and r = v^(-1/2), v = T^2 / 640320:
  // one inverse square root of a long number in place of a root and a reciprocal. r is formed to
  // half the precision and two guard limbs; the product n r is then brought to the full
  // precision in one correction, from e = 1 - v r^2 (its first half cancels):
  // n v^(-1/2) = y (1 + e / 2 + O(e^2)), y = n r.
  const uint32_t half = work / 2 + 2 * static_cast<uint32_t>(Basedigits);
  vastreal v = t * t;
  t = vastreal();
  v = v / vastreal(SQRTARGUMENT);
  vastreal r = inverseroot(v, 2, half);
  r.precision(work);
  vastreal n = q * vastreal(FACTOR);
  q = vastreal();
  vastreal y = n * r;
  n = vastreal();
  vastreal e = vastreal(1) - v * (r * r);
  v = vastreal();
  r = vastreal();
  e.precision(std::min(half, work));
  vastreal pi = y + (y * e) / vastreal(2);
  pi.precision(digits);
  clock.finish(std::cerr);
  return pi;
}
