// The arithmetic-geometric mean and the natural logarithm computed from it:
//   pi / (2 agm(1, s)) approaches ln(4 / s) for small s, so with t = Base^-k and x' = x Base^-k,
//   ln x = pi / (2 agm(1, t)) - pi / (2 agm(1, x')),
// where k limbs make t and x' small enough for the precision. ln(Basedigit) is kept, and so is
// agm(1, t) for the working precisions of recent logarithms (it depends only on the precision,
// which fixes k, and on the radix), so that a repeated logarithm costs one mean.
#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"
#include "number/functioncache.h"
#include "storage/workspace.h"

#include <algorithm>
#include <mutex>

using namespace vastreal_internal;

namespace {

// The logarithm of the radix, under logradixlock (held while it is computed; pi's lock and the
// means' lock are taken inside it, never the other way round).
std::mutex logradixlock;
vastreal logradix;
uint64_t logradixbase = 0;

void releaselogradix() {
  std::lock_guard<std::mutex> held(logradixlock);
  logradix = vastreal();
}

uint32_t largerprecision(const vastreal& x, uint32_t p) {
  return std::max(p, x.precision());
}

// The mean to the precision of the less precise operand (at least two limbs).
vastreal agmloop(vastreal u, vastreal v) {
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  uint32_t P = std::min(u.precision(), v.precision());
  if (u.sign() == 0 || v.sign() == 0) return vastreal(0);
  if (P <= b) {
    P = 2 * b;
    u.precision(largerprecision(u, P));
    v.precision(largerprecision(v, P));
  }
  const vastreal two(2);
  auto step = [&] {
    vastreal mean = (u + v) / two;
    v = sqrt(u * v);
    u = mean;
    u.precision(largerprecision(u, P));
    v.precision(largerprecision(v, P));
  };
  // 1. Measure the agreement until it passes one block (reading more would cost a block each).
  uint64_t e = 0;
  while (e < uint64_t{b} * Blocksize && 2 * e < P) {
    step();
    e = static_cast<uint64_t>(equaldigits(u.vr, v.vr)) * b;
  }
  // 2. Quadratic convergence: the agreement doubles at every step.
  while (2 * e <= P) {
    step();
    e *= 2;
  }
  return (u + v) / two;
}

// The kept means agm(1, Base^-k): a few slots keyed by working precision and radix, the least
// recently used replaced. The digits kept stay within KEPTAGMSHARE times the largest precision
// kept: a real power's logarithm and its exponential's Newton steps (whose precisions halve,
// summing to less than three times the largest) all fit.
struct keptagm {
  uint32_t precision = 0;
  uint64_t base = 0;
  uint64_t lastuse = 0;
  vastreal value;
};
constexpr int KEPTAGMS = 48;
constexpr uint64_t KEPTAGMSHARE = 6;
// All under agmlock, held while a mean is computed.
std::mutex agmlock;
keptagm keptagms[KEPTAGMS];
uint64_t agmuses = 0;
uint64_t agmcomputations = 0;

void releasekeptagms() {
  std::lock_guard<std::mutex> held(agmlock);
  for (keptagm& slot : keptagms) slot = keptagm();
}

// agm(1, t) for t = 1 at precision a shifted down by m digits, as rawlog makes it; a copy of
// the kept one.
vastreal radixpoweragm(uint32_t a, int64_t m) {
  std::lock_guard<std::mutex> held(agmlock);
  registerrelease(RELEASE_FUNCTIONS, releasekeptagms);
  ++agmuses;
  uint64_t kept = 0, largest = a;
  for (keptagm& slot : keptagms) {
    if (!slot.value.vr) continue;
    if (slot.base != Base) {
      slot = keptagm();
      continue;
    }
    if (slot.precision == a) {
      slot.lastuse = agmuses;
      return owncopy(slot.value);
    }
    kept += slot.precision;
    largest = std::max<uint64_t>(largest, slot.precision);
  }
  // Free slots until one is empty and the digits kept leave room for this one.
  for (;;) {
    keptagm* oldest = nullptr;
    bool empty = false;
    for (keptagm& slot : keptagms) {
      if (!slot.value.vr) empty = true;
      else if (!oldest || slot.lastuse < oldest->lastuse) oldest = &slot;
    }
    if (empty && kept + a <= KEPTAGMSHARE * largest) break;
    kept -= oldest->precision;
    *oldest = keptagm();
  }
  keptagm* slot = keptagms;
  while (slot->value.vr) ++slot;
  vastreal t(1, a);
  t.exponent(t.exponent() - m);
  slot->value = agmloop(vastreal(1), t);
  slot->precision = a;
  slot->base = Base;
  slot->lastuse = agmuses;
  ++agmcomputations;
  return owncopy(slot->value);
}

} // namespace

uint64_t vastreal_internal::keptagmcomputations() {
  std::lock_guard<std::mutex> held(agmlock);
  return agmcomputations;
}

vastreal agm(vastreal u, vastreal v) {
  const uint32_t P = std::min(u.precision(), v.precision());
  if (P == EXACT) return agmloop(u, v);
  return cut(agmloop(raised(u, guarded(P)), raised(v, guarded(P))), P);
}

vastreal vastreal_internal::rawlog(vastreal x) {
  vrassert(x.sign() > 0, SOURCE_VRFUNC, "x.sign () > 0");
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t target = x.precision();
  x = raised(x, guarded(target));
  const uint32_t a = x.precision();
  const int64_t m = a / 2 + 2 * int64_t{b}; // 64 bits: a / 2 passes 2^31 - 2b near 2^32
  // t = Base^-k and x' = x Base^-k: both exponents become negative, and the setter truncates
  // toward zero, so both move by the same k = floor(m / b) limbs.
  x.exponent(x.exponent() - m);
  const vastreal A1 = radixpoweragm(a, m);
  const vastreal A2 = agmloop(vastreal(1), x);
  const vastreal p = cachedpi(a);
  const vastreal denominator = (vastreal(2) * A1) * A2;
  return cut((p * (A2 - A1)) / denominator, target);
}

namespace {

// ln(Basedigit) valid to at least precision digits; under logradixlock.
const vastreal& validlogradix(uint32_t precision) {
  preparepi(precision);
  registerrelease(RELEASE_FUNCTIONS, releaselogradix);
  if (logradix.vr && logradix.precision() >= precision && Base == logradixbase) return logradix;
  // 1/Basedigit exactly: the one limb Basedigit^(b-1) at exponent 0.
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  uint64_t limb = 1;
  for (uint32_t i = 1; i < b; ++i) limb *= Basedigit;
  uint64_t* words = wordalloc(1);
  words[0] = limb;
  const uint32_t limbs = (precision + b - 1) / b;
  vastreal inverse(new vrstruct(1, words, AUTOMATIC, false, 1, 0, limbs));
  logradix = rawlog(inverse);
  logradix.sign(-logradix.sign());
  logradixbase = Base;
  return logradix;
}

} // namespace

vastreal vastreal_internal::cachedlogradix(uint32_t precision, uint32_t copyprecision) {
  std::lock_guard<std::mutex> held(logradixlock);
  return owncopy(validlogradix(precision), copyprecision);
}

void vastreal_internal::preparelogradix(uint32_t precision) {
  std::lock_guard<std::mutex> held(logradixlock);
  validlogradix(precision);
}

vastreal log(vastreal x) {
  // ln 1 = 0 exactly, also for the exact 1 (which gives no precision to work to).
  vrassert(x.sign() > 0, SOURCE_VRFUNC, "x.sign () > 0");
  if (x == vastreal(1)) return vastreal(0);
  // Adding e ln(Basedigit) cancels the integer part of the scaled logarithm: guard limbs.
  const uint32_t target = x.precision();
  x = raised(x, guarded(target));
  const uint32_t a = x.precision();
  const int64_t e = x.exponent();
  // Only the digits it is cut to are copied out of the cache.
  vastreal L = cachedlogradix(a, a + static_cast<uint32_t>(Basedigits));
  x.exponent(0); // x / Basedigit^e, in [1/Base, 1)
  L.precision(a + static_cast<uint32_t>(Basedigits));
  return cut(rawlog(x) + vastreal(static_cast<long>(e)) * L, target);
}
