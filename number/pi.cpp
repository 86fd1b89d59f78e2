// The library's pi: the Chudnovsky series (number/chudnovskyseries.h) summed by exact binary
// splitting, kept between calls. A request for more precision sums only the missing terms and
// merges them into the kept sums, and refines the kept 1/sqrt(640320) from its previous value.
//   pi = 53360 * sqrt(640320) * Q / T,   T = sum a(k) p(0..k) q(k+1..N), Q = prod q(k)
#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "number/chudnovskyseries.h"
#include "number/functioncache.h"

#include <cmath>
#include <mutex>

using namespace vastreal_internal;

namespace {

// The kept state, declared in the order of its release (reverse): the logarithm's cache lives in
// logarithm.cpp and is released first. All of it under pilock, held while pi is computed.
std::mutex pilock;
vastreal pivalue;
vastreal keptT, keptQ, keptP, keptroot;
uint32_t keptterms = 0;
uint64_t radixcopy = 0;
seriesconstants constants;

void releasepi() {
  std::lock_guard<std::mutex> held(pilock);
  constants = seriesconstants{};
  keptroot = keptP = keptQ = keptT = vastreal();
  keptterms = 0;
  pivalue = vastreal();
}

// pi to precision digits from the kept state, extending it to the terms this precision needs.
vastreal computepi(uint32_t precision) {
  constants = makeseriesconstants(EXACT);
  const uint32_t N =
      seriesterms(std::log(static_cast<double>(Basedigit)) * static_cast<double>(precision));
  const vastreal x(SQRTARGUMENT, precision);
  if (keptterms == 0) {
    seriessplit(constants, 0, N + 1, keptT, keptQ, &keptP, nullptr);
    keptterms = N + 1;
    keptroot = inverseroot(x, 2);
  } else {
    if (keptterms < N + 1) {
      vastreal T, Q, P;
      seriessplit(constants, keptterms, N + 1, T, Q, &P, nullptr);
      keptT = Q * keptT + keptP * T;
      keptQ = keptQ * Q;
      keptP = keptP * P;
      keptterms = N + 1;
    }
    keptroot = inverseroot(x, 2, precision, keptroot);
  }
  return (inverseroot(keptroot * keptT, 1) * vastreal(PIFACTOR)) * keptQ;
}

// The cached value is computed with guard limbs and kept cut to the precision asked for, so
// that every limb it holds is a limb of pi: the square root and the reciprocal of the formula
// cost the last limb or so of their precision. Under pilock.
const vastreal& validpi(uint32_t precision) {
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

} // namespace

vastreal vastreal_internal::cachedpi(uint32_t precision) {
  std::lock_guard<std::mutex> held(pilock);
  return owncopy(validpi(precision));
}

void vastreal_internal::preparepi(uint32_t precision) {
  std::lock_guard<std::mutex> held(pilock);
  validpi(precision);
}

vastreal pi(uint32_t precision) {
  std::lock_guard<std::mutex> held(pilock);
  return owncopy(validpi(precision), precision);
}

uint32_t vastreal_internal::pikeptterms() {
  std::lock_guard<std::mutex> held(pilock);
  return keptterms;
}
