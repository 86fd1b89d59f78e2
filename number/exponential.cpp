// The exponential by Newton's iteration on the logarithm, y <- y + y (x - ln y), with the same
// precision-doubling schedule as the inverse root; and the real power x^y = exp(y ln x).
#include "core/conversions.h"
#include "config/radix.h"
#include "core/multiply.h"
#include "number/functioncache.h"

#include <algorithm>
#include <cmath>

vastreal exp(vastreal x) {
  if (x.sign() == 0) return vastreal(1);
  const uint32_t target = x.precision();
  x = raised(x, guarded(target));
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t a = x.precision();
  cachedlogradix(a);
  const uint32_t J =
      static_cast<uint32_t>(std::log(9e15) / std::log(static_cast<double>(Basedigit)));

  vastreal y;
  uint32_t s;
  auto newtonstep = [&] {
    const vastreal d = x - log(y);
    y = y + y * d;
  };
  if (x.exponent() < -static_cast<int32_t>(b)) {
    // |x| < 1/Base: 1 + x is already good to twice the digits below the point.
    y = x;
    y.precision(static_cast<uint32_t>(1 - x.exponent()));
    y = y + vastreal(1);
    const double l = static_cast<double>(static_cast<uint32_t>(-2 * x.exponent()));
    s = static_cast<uint32_t>(std::pow(2.0, std::floor(std::log(l / b) / std::log(2.0)))) * b;
    y.precision(s);
  } else {
    // e^v = e^f Base^z with v = w + f, z = w / ln Base, from a double approximation.
    const double v = asdouble(x.vr);
    const double w = std::floor(v);
    const double f = v - w;
    const double z = w / std::log(static_cast<double>(Base));
    y = vastreal(std::exp(f) * std::pow(static_cast<double>(Base), z - std::floor(z)));
    y.exponent(y.exponent() + static_cast<int32_t>(std::floor(z)) * static_cast<int32_t>(b));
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

  // Doublings, and the point from which a half-precision correction suffices (three limbs of
  // margin).
  uint32_t K = 0;
  for (uint64_t t = s; t < a; t *= 2) ++K;
  uint32_t kk = K;
  for (uint64_t t = s; kk > 0 && (t < 3 * b || ((t - 3 * b) << kk) < a); t *= 2) --kk;

  for (uint32_t k = K; k-- > 0;) {
    s *= 2;
    y.precision(std::min(s, a));
    vastreal d = x - log(y);
    if (k < kk) d.precision(s / 2);
    y = y + y * d;
    if (k == kk) newtonstep();
  }
  y.precision(target);
  return y;
}

vastreal pow(vastreal x, vastreal y) {
  const uint32_t p = std::min(x.precision(), y.precision());
  const uint32_t work = guarded(p);
  cachedlogradix(work);
  x.precision(work);
  y.precision(work);
  return cut(exp(y * log(x)), p);
}
