// The Borweins' quartic iteration.
#include "program/borwein.h"

#include "config/radix.h"
#include "number/parallelwork.h"
#include "number/powers.h"
#include "program/guardprecision.h"
#include "program/stageclock.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace vastreal_internal;

namespace {
constexpr double ESTIMATESHORTFALLNATS = 2;
// The fourth powers are taken at reduced precision from the third step (i = 2) on; both inverse
// roots start from first-order series values from the sixth step (i = 5) on.
constexpr int32_t FIRSTREDUCEDSTEP = 2;
constexpr int32_t FIRSTGUESSSTEP = 5;

// The digits of a copy of x cut to digits digits (the precision setter truncates).
vastreal cut(vastreal x, uint32_t digits) {
  x.precision(digits);
  return x;
}

// The digits of u kept for a first-order series value of u of exponent e < 0 digits: -e, at
// most the largest precision (beyond it nothing is cut).
uint32_t seriesterm(int64_t e) {
  return static_cast<uint32_t>(std::min<int64_t>(-e, maxprecision()));
}
} // namespace

// The estimate runs up to 1.6 nats ahead of the error bound (pi - 1/a_n < 16 pi^2 4^n
// e^(-2 pi 4^n)).
int32_t borweinsteps(uint32_t digits) {
  return iterationsteps(digits, 4.0, ESTIMATESHORTFALLNATS);
}

vastreal borweinpi(uint32_t digits) {
  uint32_t work = workingdigits(digits, BORWEINEXTRALIMBS);
  int32_t steps = borweinsteps(digits);
  bool threeshape = threeshaped(work);
  const bool together = atonce(limbsfor(work));
  const vastreal one(1), two(2), four(4);

  std::cerr << "Using the Borweins' quartic iteration" << std::endl;
  std::cerr << "Total " << steps << " iterations" << std::endl;

  std::cerr << "Initial values";
  stageclock clock;
  vastreal y = sqrt(vastreal(2, work)) - one;
  vastreal a = two - four * y;
  vastreal h = vastreal(1, work) / two;
  vastreal z;
  clock.finish(std::cerr);

  for (int32_t i = 0; i < steps; ++i) {
    std::cerr << "Iteration " << i + 1;
    clock.start();

    // z = y^4. y is small from the second step on, and y^4 is added to 1, so its relative
    // precision need only be work + 4 exponent(y) digits.
    if (i < FIRSTREDUCEDSTEP) {
      z = truncatedpow(y, 4);
    } else {
      int64_t p = static_cast<int64_t>(work) + 4 * y.exponent();
      z = truncatedpow(cut(y, p < 1 ? 1 : static_cast<uint32_t>(p)), 4);
    }
    y = one - z;

    // r = y^(-1/4). Later steps start from (1 - u)^(-1/4) ~ 1 + u/4, u = z, which is accurate to
    // about -2 exponent(z) digits.
    vastreal r;
    if (i < FIRSTGUESSSTEP) {
      r = inverseroot(y, 4);
    } else {
      int64_t e = z.exponent();
      uint32_t p = guardprecision(seriesguessdigits(e), threeshape);
      vastreal g = one + cut(z, seriesterm(e)) / four;
      g.precision(p);
      r = inverseroot(y, 4, y.precision(), g, p);
    }
    y = r;

    // y = (r - 1) / (r + 1). Later steps start the inverse from 1/(2 + v) ~ 1/2 - v/4,
    // v = r - 1.
    if (i < FIRSTGUESSSTEP) {
      y = (y - one) / (y + one);
    } else {
      z = y - one;
      int64_t e = z.exponent();
      uint32_t p = guardprecision(seriesguessdigits(e), threeshape);
      vastreal g = h - cut(z, seriesterm(e)) / four;
      g.precision(p);
      y = z * inverseroot(y + one, 1, z.precision(), g, p);
    }

    // a = a (1 + y)^4 - 2^(2i+3) y (1 + y + y^2), with (1 + y)^2 - y = 1 + y + y^2.
    // The two terms at once where that stays in memory: the first reads a and s, the second y
    // and s - y.
    vastreal s = truncatedpow(one + y, 2);
    vastreal sy = s - y;
    if (together) sy.makeunique(); // a y below its last limb leaves s itself
    vastreal correction;
    invokeboth(
        together, [&] { a = a * (s * s); },
        [&] { correction = (vastreal(1ul << (2 * i + 3)) * y) * sy; });
    a = a - correction;
    clock.finish(std::cerr);
  }

  std::cerr << "Final inverse";
  clock.start();
  vastreal pi = one / a;
  pi.precision(digits);
  clock.finish(std::cerr);
  return pi;
}
