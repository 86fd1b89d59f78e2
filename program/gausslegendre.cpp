// The Gauss-Legendre iteration.
#include "program/gausslegendre.h"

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
// From the seventh step (i = 6) on, the inverse square root starts from the previous one.
constexpr int32_t FIRSTGUESSSTEP = 6;
} // namespace

// The estimate runs up to 1.93 nats ahead of the error bound (pi - pi_n < pi^2 2^(n+4)
// e^(-pi 2^(n+1)) / agm(1, 1/sqrt(2))^2).
int32_t gausslegendresteps(uint32_t digits) {
  return iterationsteps(digits, 2.0, ESTIMATESHORTFALLNATS);
}

vastreal gausslegendrepi(uint32_t digits) {
  uint32_t work = workingdigits(digits, GAUSSLEGENDREEXTRALIMBS);
  int32_t steps = gausslegendresteps(digits);
  bool threeshape = threeshaped(work);
  uint32_t guard = guarddigits();
  const bool together = atonce(limbsfor(work));

  std::cerr << "Using the Gauss-Legendre iteration" << std::endl;
  std::cerr << "Total " << steps << " iterations" << std::endl;

  std::cerr << "Initial values";
  stageclock clock;
  vastreal b = inverseroot(vastreal(2, work), 2);
  vastreal a(1, work);
  vastreal t = a / vastreal(4);
  vastreal w;
  clock.finish(std::cerr);

  for (int32_t i = 0; i < steps; ++i) {
    std::cerr << "Iteration " << i + 1;
    clock.start();
    vastreal aold = a;
    a = (a + b) / vastreal(2);
    vastreal difference = aold - a;
    if (together) difference.makeunique(); // never aold's record while both run
    // The new b and the new t at once where that stays in memory: they share no record.
    invokeboth(
        together,
        [&] {
          vastreal x = b * aold;
          b = vastreal(0); // release b before the root is taken
          aold = vastreal();
          // w = 1/sqrt(x); from FIRSTGUESSSTEP on it starts from the previous step's w, which
          // agrees with the new root to about its (cut) precision.
          if (i < FIRSTGUESSSTEP)
            w = inverseroot(x, 2);
          else
            w = inverseroot(x, 2, work, w);
          b = x * w;
          // Keep w at the precision the next root can rely on: d digits, doubling from step 7
          // on.
          uint32_t d =
              i < FIRSTGUESSSTEP ? guard : doubledguessdigits(guard, i - FIRSTGUESSSTEP + 1);
          w.precision(guardprecision(d, threeshape));
        },
        [&] {
          vastreal square = truncatedpow(difference, 2);
          difference = vastreal();
          t = i == 0 ? t - square : t - vastreal(1ul << i) * square;
        });
    clock.finish(std::cerr);
  }

  std::cerr << "Final value";
  clock.start();
  vastreal pi = truncatedpow(a + b, 2) / (vastreal(4) * t);
  pi.precision(digits);
  clock.finish(std::cerr);
  return pi;
}
