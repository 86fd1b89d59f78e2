// Exponents across the whole range of a record: values whose exponent in digits passes 2^31
// (as the series values of pi to 10^9 digits do) compute as at exponent 0, and every result
// beyond the range stops with a clear condition instead of wrapping.
#include "core/vrstruct.h"
#include "number/vastreal.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// x with its record exponent moved by k limbs.
vastreal shifted(vastreal x, int64_t k) {
  x.exponent(x.exponent() + k * Basedigits);
  return x;
}

std::string text(const vastreal& x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// The leading limbs of x (its record, most significant first).
std::vector<uint64_t> limbsof(const vastreal& x) {
  const uint64_t* v = x.vr->fetchblock(0, x.vr->size);
  std::vector<uint64_t> limbs(v, v + x.vr->size);
  x.vr->dropblock();
  return limbs;
}

// Scaling by a power of Base changes no limb of a root, a quotient or a product: u Base^(n k)
// gives u^(-1/n) Base^(-k). With k near the end of the range the exponents in digits are far
// beyond 2^31 (at 10^9 digits of pi, T^2 has about 5.4e9).
TEST(ExponentRange, RootsQuotientsAndProductsAtExtremeExponents) {
  for (int32_t radix : {10, 2, 36}) {
    radixguard guard(radix);
    const vastreal u = vastreal(1, 300) + vastreal(1, 300) / vastreal(7);
    for (unsigned n : {1u, 2u, 3u}) {
      for (int64_t k : {int64_t{142105263}, int64_t{700000000}, -int64_t{700000000}}) {
        SCOPED_TRACE("radix " + std::to_string(radix) + " n " + std::to_string(n) + " k " +
                     std::to_string(k));
        // The exponent's remainder modulo n (truncated, so of the exponent's sign) picks the
        // double start: the near value is taken with the same remainder, at a shift of 0 or -n.
        const int64_t nearshift = k > 0 ? 0 : -int64_t{n};
        const vastreal near = inverseroot(shifted(u, nearshift), n);
        const vastreal far = inverseroot(shifted(u, n * k), n);
        EXPECT_EQ(limbsof(far), limbsof(near));
        EXPECT_EQ(int64_t{far.vr->exp}, int64_t{near.vr->exp} - (k - nearshift / n));
      }
    }
    const vastreal v = shifted(u, 1000000000);
    EXPECT_EQ(limbsof(v * v), limbsof(u * u));
    EXPECT_EQ(int64_t{(v * v).vr->exp}, int64_t{(u * u).vr->exp} + 2000000000);
    EXPECT_EQ(limbsof(vastreal(1, 300) / v), limbsof(vastreal(1, 300) / u));
    EXPECT_EQ(limbsof(sqrt(v * v)), limbsof(sqrt(u * u)));
  }
}

TEST(ExponentRange, ExponentsInDigitsAreSixtyFourBit) {
  vastreal x(7);
  x.exponent(3000000000);
  EXPECT_EQ(x.vr->exp, 3000000000 / 19);
  EXPECT_EQ(x.exponent(), int64_t{3000000000} / 19 * 19);
  x.exponent(-int64_t{MAXEXPONENT} * 19);
  EXPECT_EQ(x.exponent(), -int64_t{MAXEXPONENT} * 19);
  // Text with such exponents, both ways.
  EXPECT_TRUE(vastreal("1e3000000000") == vastreal("1e1500000000") * vastreal("1e1500000000"));
  std::istringstream in("1e-3000000000");
  vastreal y;
  in >> y;
  EXPECT_FALSE(in.fail());
  EXPECT_TRUE(y * vastreal("1e3000000000") == vastreal(1));
  // x mod y when x / y is far beyond the digits x carries: nothing below the quotient is left.
  EXPECT_TRUE(fmod(vastreal("1e3000000000", 40), vastreal(3)) == vastreal(0));
}

// Values of exp with exponents far beyond 2^31 digits, radix 10, printed in whole limbs:
// e^(5e9) = 3.2829112201802913059144435231086210758836760191408e2171472409 and
// e^(-9e10) = 5.0972450336310561049678690376281435735627e-39086503372 (from x / ln 10
// computed independently); the last digit of a truncated result may be one low.
TEST(ExponentRange, ExpWithExtremeExponents) {
  EXPECT_EQ(text(exp(vastreal(5000000000L, 40))).substr(0, 55),
            "0.00000000328291122018029130591444352310862107588367601");
  EXPECT_EQ(text(exp(vastreal(5000000000L, 40))).substr(59), "e2171472418");
  EXPECT_EQ(text(exp(vastreal(-90000000000L, 40))).substr(0, 55),
            "0.00000000000000000050972450336310561049678690376281435");
  EXPECT_EQ(text(exp(vastreal(-90000000000L, 40))).substr(59), "e-39086503353");
  // Below the working precision: 1 + x cut, formed without the gap between 1 and x.
  EXPECT_EQ(text(exp(vastreal("1e-3000000000", 40))), "0.0000000000000000001e19");
  EXPECT_EQ(text(exp(vastreal("-1e-3000000000", 40))), "0." + std::string(57, '9') + "e0");
}

// Results whose exponent leaves the range of a record stop; none wraps, none becomes zero.
TEST(ExponentRangeDeathTest, ResultsBeyondTheRangeStop) {
  const std::string over = "Assertion failed at (vrstruct|vrfunc) line [0-9]+: exponent overflow";
  const std::string under = "Assertion failed at (vrstruct|vrfunc) line [0-9]+: exponent underflow";
  EXPECT_DEATH(exp(vastreal(1000000000000L, 40)), over);
  EXPECT_DEATH(exp(vastreal(-100000000000L, 40)), under);
  EXPECT_DEATH(exp(vastreal("1e2000000000", 40)), over);
  EXPECT_DEATH(exp(vastreal("-1e2000000000", 40)), under);
  EXPECT_DEATH(
      {
        const vastreal a("1e30000000000");
        vastreal b = a * a;
      },
      over);
  EXPECT_DEATH(
      {
        const vastreal a("1e-30000000000");
        vastreal b = a * a;
      },
      under);
  EXPECT_DEATH(
      {
        const vastreal a("1e-30000000000", 40);
        vastreal b = vastreal(1, 40) / a / a;
      },
      over);
  EXPECT_DEATH(vastreal("1e999999999999"), over);
  EXPECT_DEATH(vastreal("1e-999999999999"), under);
  EXPECT_DEATH(vastreal("1e99999999999999999999999"), over);
  EXPECT_DEATH(
      {
        std::istringstream in("1e99999999999");
        vastreal x;
        in >> x;
      },
      over);
  EXPECT_DEATH(
      {
        vastreal x(1);
        x.exponent(int64_t{MAXEXPONENT + 1} * Basedigits);
      },
      over);
}

} // namespace
