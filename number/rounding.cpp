// Magnitude, rounding to integers and the remainder, from the record's integer parts.
#include "config/radix.h"
#include "core/conversions.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"

#include <algorithm>

using namespace vastreal_internal;

vastreal abs(vastreal x) {
  return x.sign() < 0 ? -x : x;
}

vastreal floor(vastreal x) {
  checkbase(x.vr, SOURCE_VRFUNC);
  return vastreal(x.sign() < 0 ? intpartup(x.vr) : intpart(x.vr));
}

vastreal ceil(vastreal x) {
  checkbase(x.vr, SOURCE_VRFUNC);
  return vastreal(x.sign() < 0 ? intpart(x.vr) : intpartup(x.vr));
}

vastreal modf(vastreal x, vastreal& integerpart) {
  checkbase(x.vr, SOURCE_VRFUNC);
  integerpart = vastreal(intpart(x.vr));
  return x - integerpart;
}

vastreal fmod(vastreal x, vastreal y) {
  if (y.sign() == 0) return vastreal(0);
  if (abs(x) < abs(y)) return x;
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  // |x| >= |y|: shift >= 0, in 64 bits (exponents in digits span more than 2^32).
  const int64_t shiftdigits = x.exponent() - y.exponent();
  // x carries no digits below its integer quotient.
  if (shiftdigits >= int64_t{x.precision()}) return vastreal(0);
  const uint32_t shift = static_cast<uint32_t>(shiftdigits);

  // The integer quotient from copies with three limbs beyond it.
  vastreal x1 = x, y1 = y;
  x1.precision(shift + 3 * b);
  y1.precision(shift + 3 * b);
  const vastreal q(intpart((x1 / y1).vr));

  const uint32_t g = y.precision() == EXACT ? EXACT : y.precision() + shift;
  const uint32_t h = std::min(x.precision(), g);
  vastreal x2 = x, y2 = y;
  x2.precision(h);
  y2.precision(h);
  vastreal r = x2 - q * y2;
  if (abs(r) >= abs(y)) r = vastreal(x.sign()) * (abs(r) - abs(y));
  return r;
}
