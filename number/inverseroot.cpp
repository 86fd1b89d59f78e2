// u^(-1/n) by Newton's iteration x <- x + x (1 - u x^n) / n, the one routine behind every
// quotient of long numbers, every root and every negative power.
// The working precision doubles from step to step, from a double-precision start lifted to two
// or six limbs (so that the doubled precisions land on transform lengths 2^k or 3*2^k) up to
// the destination precision; once two limbs of error can no longer matter, the correction is
// formed at half precision. Only multiplication, addition, subtraction, division by the small
// integer n and truncation touch long numbers.
#include "config/assertion.h"
#include "config/radix.h"
#include "core/conversions.h"
#include "core/keptproduct.h"
#include "core/multiply.h"
#include "number/inverseroot.h"
#include "number/newtonschedule.h"
#include "number/powers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

using namespace vastreal_internal;

namespace {

// Radix digits carried by a double: trunc(ln(9e15) / ln Basedigit); 15 in radix 10.
uint32_t doubledigits() {
  return static_cast<uint32_t>(std::log(9e15) / std::log(static_cast<double>(Basedigit)));
}

// The exact numbers of the iteration, made once per call rather than once per step.
struct newtonconstants {
  vastreal one;
  vastreal n; // the root's degree
};

// x y from the kept transform of x where that serves, else by the handle's product.
vastreal keptorplain(keptproduct& kept, const vastreal& x, const vastreal& y, bool keep) {
  checkbase(x.vr, SOURCE_VRFUNC);
  checkbase(y.vr, SOURCE_VRFUNC);
  if (vrstruct* r = kept.times(y.vr, keep)) return vastreal(r);
  return x * y;
}

// Limbs of margin on the bound of the next step's t.
constexpr int64_t SPREADMARGIN = 4;

// The bound for the next step's product u x^n, |1 - u x^n| < Base^spread (in limbs, 0: none),
// from this step's t (cut as the step used it) at x's precision of xlimbs limbs: the next t is
// about t^2 (n t^2 / 2 and less), plus the cuts of t, of its product by x and of the step's
// sum (below Base^(e - c) and Base^-p, e t's exponent, c its limbs, p the precision), with a
// margin.
int32_t nextspread(const vastreal& t, uint32_t xlimbs) {
  const int64_t p = -int64_t{xlimbs};
  int64_t s = p;
  if (t.sign() != 0) {
    const int64_t e = t.vr->exp;
    s = std::max({2 * e, e - int64_t{t.vr->prec}, p});
  }
  s += SPREADMARGIN;
  return s < 0 ? static_cast<int32_t>(std::max<int64_t>(s, INT32_MIN)) : 0;
}

// One Newton step for u^(-1/n) at the precision x carries: x + x t / n with t = 1 - u x^n.
// t is cut to tprec digits unless tprec is ALLWORDS; divide also divides by n = 1. For n >= 2
// u's product goes through keptu (made for u), from u's kept transform where one serves; keepu:
// the next product of u takes the same limbs (the repeated step follows, or the caller's product
// after the last step), so this one keeps u's transform where that costs nothing extra. For
// n = 1 x's transforms serve u x and x t instead (the two products of every step). For n = 1,
// spread: the bound on |1 - u x| that the previous step of this iteration gives (0: none),
// under which u x is formed by a shorter cyclic product where that pays; the bound for the
// next step goes to next (0 for n >= 2).
vastreal newtonstep(const vastreal& u, const vastreal& x, unsigned n, uint32_t tprec, bool divide,
                    const newtonconstants& k, keptproduct& keptu, bool keepu, int32_t spread,
                    int32_t& next) {
  vastreal t;
  const uint32_t xlimbs = x.vr->prec;
  if (n == 2) {
    // The square x^2 and then x t take the same limbs of x: its transform serves both.
    keptproduct kept(x.vr);
    // (u x^2 by the cyclic product saves a length class, 65536 to 49152 at 10^6 digits, but
    // carries 1.5 times the columns kept: the step comes out even, so it is not taken.)
    t = k.one - keptorplain(keptu, u, keptorplain(kept, x, x, true), keepu);
    if (tprec != ALLWORDS) t.precision(tprec);
    next = 0;
    return x + keptorplain(kept, x, t, false) / k.n;
  }
  if (n == 1) {
    // u x and then x t: x's transforms, kept at the length u x is formed at, serve x t where
    // that length costs less than its own.
    keptproduct kept(x.vr);
    checkbase(u.vr, SOURCE_VRFUNC);
    vrstruct* ux = spread < 0 ? kept.wrapped(u.vr, spread, true) : nullptr;
    if (!ux) ux = kept.timesbymemo(u.vr, true);
    t = k.one - (ux ? vastreal(ux) : u * x);
    if (tprec != ALLWORDS) t.precision(tprec);
    next = nextspread(t, xlimbs);
    checkbase(t.vr, SOURCE_VRFUNC);
    vrstruct* xt = kept.timesbymemo(t.vr, false);
    const vastreal product = xt ? vastreal(xt) : x * t;
    return divide ? x + product / k.n : x + product;
  }
  t = k.one - keptorplain(keptu, u, truncatedpow(x, n), keepu);
  if (tprec != ALLWORDS) t.precision(tprec);
  next = 0;
  return x + (x * t) / k.n;
}

// u^(-1/n) to about min(J, b) digits at precision o digits, from the value of u in double
// arithmetic. The exponent of u is split as exp = q n + r (r < n in magnitude); the double sees
// only the mantissa in [1/Base, 1) and Base^(-r/n), so that no power of Base can overflow it.
vastreal doubleapproximation(const vastreal& u, unsigned n, uint32_t o) {
  const int64_t e = u.vr->exp;
  const int64_t q = e / static_cast<int64_t>(n);
  const int64_t r = e - q * static_cast<int64_t>(n);

  vastreal m = u;
  m.precision(o);
  m.exponent(0);
  const double mantissa = std::fabs(asdouble(m.vr));
  const double root = std::pow(mantissa, -1.0 / n) *
                      std::pow(static_cast<double>(Base), -static_cast<double>(r) / n);
  vastreal x(u.sign() < 0 ? -root : root, o, AUTOMATIC);
  // In limbs: q limbs are q Basedigits digits, which can pass 2^31 for a long series value.
  x.makeunique();
  x.vr->exp = exponentinrange(x.vr->exp - q);
  return x;
}

} // namespace

vastreal inverseroot(vastreal u, unsigned n, uint32_t destprec, vastreal initguess,
                     uint32_t initguessprec) {
  if (n == 0 || u.sign() == 0) return inverseroot(u, n, destprec, initguess, initguessprec, nullptr, false);
  keptproduct keptu(u.vr);
  return inverseroot(u, n, destprec, initguess, initguessprec, &keptu, false);
}

vastreal vastreal_internal::inverseroot(vastreal u, unsigned n, uint32_t destprec, vastreal initguess,
                                        uint32_t initguessprec, keptproduct* keptu, bool keeplast) {
  if (n == 0) return vastreal(1);
  vrassert(u.sign() != 0, SOURCE_VRFUNC, "u.sign ()");
  if (n % 2 == 0) vrassert(u.sign() > 0, SOURCE_VRFUNC, "u.sign () > 0");

  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t p = destprec == ALLWORDS ? u.precision() : destprec;
  // An exact result precision gives the doublings nothing to stop at (sqrt of an exact number).
  vrassert(p != EXACT, SOURCE_VRFUNC, "precision != EXACT");
  const uint32_t J = doubledigits();
  const uint32_t o = std::max(2 * b, J);
  const newtonconstants k = {vastreal(1), vastreal(n)};
  vrassert(keptu && keptu->factor() == u.vr, SOURCE_VRFUNC, "kept factor u");

  vastreal x;
  uint32_t s = 0; // digits of x known to be correct
  // The bound on the next step's |1 - u x^n| from the last step's t: none for a caller's guess
  // or the double's start.
  int32_t spread = 0;
  if (initguess.vr) {
    x = initguess;
    s = initguessprec == ALLWORDS ? initguess.precision() : initguessprec;
  }
  if (s == 0) {
    // 1. Start from the double: about min(J, b) correct digits.
    x = doubleapproximation(u, n, o);
    s = std::min(J, b);

    // 2. Alignment target B: one limb when the destination's transform length m is a power of
    // two (or 0), three limbs when it is 3 * 2^k. Full steps with three guard limbs lift x to
    // A = 2B, the first precision of the doublings, when p lies beyond B. Each unguarded step
    // falls up to a limb short of doubling when x's leading limb is small (a root just above a
    // power of Base: s limbs then hold s - 1 limbs of it), and that shortfall doubles with every
    // later step: begun from an x cut to one limb it reaches half the precision before the
    // repeated step, which then cannot make it up; begun from a guarded x at two limbs it stays
    // near a quarter, well within that step's reach.
    const uint32_t L = transformlength(p / b);
    const uint32_t B = (L == 0 || (L & (L - 1)) == 0) ? b : 3 * b;
    const uint32_t A = p > B ? 2 * B : B;
    // The guard is set before every step: a step can come back with fewer limbs (t is known
    // only as far as u is), and a product at that precision would cut u to as many limbs, which
    // leaves little of a u with a small leading limb (1.88 in two limbs of radix 10 keeps 1).
    if (s < A) {
      while (s < A) {
        x.precision(A + 3 * b);
        x = newtonstep(u, x, n, ALLWORDS, true, k, *keptu, false, spread, spread);
        s *= 2;
      }
      s = A;
    }
  }

  // 3. The schedule: doublings take s to p; the last steps may cut the correction to half
  // precision, because even with two wrong limbs in each approximation the remaining doublings
  // still reach p.
  const newtonschedule plan = makenewtonschedule(s, p, 2 * b);

  // 4. The doublings: step j works at min(s 2^(j+1), p) digits; once, just before the
  // half-precision steps, one more full step at the same precision.
  for (uint32_t j = 0; j < plan.steps; ++j) {
    x.precision(plan.precision[j]);
    const uint32_t c = plan.correction[j];
    const bool last = j + 1 == plan.steps;
    x = newtonstep(u, x, n, c != 0 ? c : ALLWORDS, false, k, *keptu,
                   j == plan.repeated || (last && keeplast), spread, spread);
    if (j == plan.repeated)
      x = newtonstep(u, x, n, ALLWORDS, false, k, *keptu, last && keeplast, spread, spread);
  }

  x.precision(p);
  return x;
}
