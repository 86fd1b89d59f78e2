// Conversions that leave full-length arithmetic: a record as a double (starting values of the
// Newton iterations), and the integer part toward zero and away from zero. The integer parts
// are exact records holding at most the limbs before the radix point.
#include "core/conversions.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/blockrange.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>

namespace vastreal_internal {

namespace {

// x * base^k, with the power divided out for negative k (the powers of an exactly representable
// Base stay exact longer than their reciprocals).
double scale(double x, double base, int32_t k) {
  return k >= 0 ? x * std::pow(base, k) : x / std::pow(base, -k);
}

int32_t locationbysize(uint32_t n) {
  return n > Memorytreshold ? DISK : MEMORY;
}

} // namespace

double asdouble(vrstruct* a) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  if (a->sign == 0) return 0.0;

  // 1. Enough leading limbs to cover the digits of a double wherever they start in limb 0.
  const int32_t digits = static_cast<int32_t>(std::log(9e15) / std::log(double(Basedigit)));
  const uint32_t k = std::min<uint32_t>(a->size, (digits + 2 * Basedigits - 2) / Basedigits);

  // 2. x = 0.v[0] v[1] ... in radix Base, in [1/Base, 1).
  const double base = static_cast<double>(Base);
  const uint64_t* v = a->fetchblock(0, k);
  double x = 0;
  for (uint32_t i = k; i-- > 0;) x = (x + static_cast<double>(v[i])) / base;
  a->dropblock();

  // 3. Times Base^exp, in two factors so that neither leaves the range of a double before the
  // value does.
  const int32_t half = a->exp / 2;
  return scale(scale(x * a->sign, base, half), base, a->exp - half);
}

vrstruct* intpart(vrstruct* a) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  if (a->sign == 0 || a->exp <= 0) return zerorecord();

  // The limbs before the radix point, without the zero limbs at their end.
  const uint32_t n = std::min(a->size, static_cast<uint32_t>(a->exp));
  const uint32_t t = n - trailingzeros(a, n);
  vrstruct* r = new vrstruct(*a, t, locationbysize(t), t);
  r->prec = EXACT;
  return r;
}

vrstruct* intpartup(vrstruct* a) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  if (a->sign == 0) return zerorecord();

  // 1. Below 1 in magnitude: 1 or -1.
  if (a->exp <= 0) {
    uint64_t* one = wordalloc(1);
    one[0] = 1;
    return new vrstruct(1, one, AUTOMATIC, false, a->sign, 1, EXACT);
  }

  // 2. An integer already.
  const uint32_t d = static_cast<uint32_t>(a->exp);
  if (d >= a->size) return intpart(a);

  // 3. A fractional part is present (the last limb is never zero): add 1 to the integer limbs.
  vrstruct* r =
      new vrstruct(d, nullptr, d > Maxblocksize ? DISK : MEMORY, false, a->sign, a->exp, EXACT);
  const uint64_t carry = copyadd(r, 0, a, 0, d, 1);
  const uint32_t t = d - trailingzeros(r, d);
  if (carry == 0) {
    r->changelocation(AUTOMATIC, t);
    return r;
  }

  // 4. All d limbs were Base - 1: the result is Base^d, one limb 1 in front of the zeros.
  vrstruct* f = new vrstruct(t + 1, nullptr, AUTOMATIC, false, a->sign, int64_t{a->exp} + 1, EXACT);
  prependlimb(f, r, t, 1);
  delete r;
  return f;
}

} // namespace vastreal_internal
