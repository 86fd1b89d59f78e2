// The exponential by Newton's iteration on the logarithm, y <- y + y (x - ln y), with the same
// precision-doubling schedule as the inverse root; and the real power x^y = exp(y ln x).
#include "config/assertion.h"
#include "core/conversions.h"
#include "config/radix.h"
#include "core/multiply.h"
#include "number/functioncache.h"
#include "number/newtonschedule.h"

#include <algorithm>
#include <cmath>

using namespace vastreal_internal;

vastreal exp(vastreal x) {
  if (x.sign() == 0) return vastreal(1);
  const uint32_t target = x.precision();
  x = raised(x, guarded(target));
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t a = x.precision();
  preparelogradix(a);
  const uint32_t J =
      static_cast<uint32_t>(std::log(9e15) / std::log(static_cast<double>(Basedigit)));

  vastreal y;
  uint32_t s;
  auto newtonstep = [&] {
    const vastreal d = x - log(y);
    y = y + y * d;
  };
  const int64_t e = x.exponent();
  if (e < -int64_t{b}) {
    // |x| < 1/Base: 1 + x is already good to twice the digits below the point, to the power of
    // two limbs s (in 64 bits: -e can pass 2^31). From s >= a on no step follows and 1 + x,
    // cut to a, is the result: it is formed at that precision, whatever the gap between 1 and x.
    const double l = static_cast<double>(-2 * e);
    const uint64_t reach =
        static_cast<uint64_t>(std::pow(2.0, std::floor(std::log(l / b) / std::log(2.0)))) * b;
    if (reach >= a) {
      y = vastreal(1, a) + x;
      s = a;
    } else {
      // -e < reach < a: 1 - e fits the precision.
      y = x;
      y.precision(static_cast<uint32_t>(1 - e));
      y = y + vastreal(1);
      s = static_cast<uint32_t>(reach);
      y.precision(s);
    }
  } else {
    // e^v = e^f Base^z with v = w + f, z = w / ln Base, from a double approximation.
    const double v = asdouble(x.vr);
    const double w = std::floor(v);
    const double f = v - w;
    const double z = w / std::log(static_cast<double>(Base));
    // Base^z beyond the range of a record's exponent (v may be infinite): no value to return.
    vrassert(z < static_cast<double>(MAXEXPONENT), SOURCE_VRFUNC, "exponent overflow");
    vrassert(z > -static_cast<double>(MAXEXPONENT), SOURCE_VRFUNC, "exponent underflow");
    y = vastreal(std::exp(f) * std::pow(static_cast<double>(Base), z - std::floor(z)));
    y.exponent(y.exponent() + static_cast<int64_t>(std::floor(z)) * b);
    s = std::min(J, b);
    // Lift the start to one or three limbs, the shape of the transform lengths in use.
    const uint32_t L = transformlength(a / b);
    const uint32_t B = (L == 0 || (L & (L - 1)) == 0) ? b : 3 * b;
    if (s < B) {
      y.precision(B + 3 * b);
      for (; s < B; s *= 2) newtonstep();
      s = B;
    }
  }

  // The doublings, and the point from which a half-precision correction suffices (three limbs
  // of margin): step j works at min(s 2^(j+1), a) digits, with one more full step just before
  // the half-precision ones.
  const newtonschedule plan = makenewtonschedule(s, a, 3 * b);
  for (uint32_t j = 0; j < plan.steps; ++j) {
    y.precision(plan.precision[j]);
    vastreal d = x - log(y);
    if (plan.correction[j] != 0) d.precision(plan.correction[j]);
    y = y + y * d;
    if (j == plan.repeated) newtonstep();
  }
  y.precision(target);
  return y;
}

vastreal pow(vastreal x, vastreal y) {
  const uint32_t p = std::min(x.precision(), y.precision());
  const uint32_t work = guarded(p);
  preparelogradix(work);
  x.precision(work);
  y.precision(work);
  return cut(exp(y * log(x)), p);
}
