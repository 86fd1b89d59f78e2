// Integer powers (order of the squarings, negative exponents) and the roots built on
// inverseroot: signs, zeros and the stop for even roots of negative numbers.
#include "config/radix.h"
#include "number/vastreal.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string positional(const vastreal& x) {
  std::ostringstream text;
  text << fixednotation << x;
  return text.str();
}

// |x - expected| < Base^(e - limbs), e the exponent in limbs of the integer expected: x agrees
// with it to limbs limbs.
::testing::AssertionResult near(const vastreal& x, long expected, int32_t limbs) {
  vastreal error = x - vastreal(expected);
  if (error.sign() == 0) return ::testing::AssertionSuccess();
  // error's exponent in limbs against that of the bound
  const int32_t bound = vastreal(expected).exponent() / Basedigits - limbs;
  if (error.exponent() / Basedigits <= bound) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << error;
  return ::testing::AssertionFailure()
         << positional(x) << " misses " << expected << " by " << text.str();
}

TEST(powers, ZerothPowerIsExactOne) {
  for (vastreal x : {vastreal(0), vastreal(3, 40), vastreal("1.5", 100)}) {
    vastreal one = pow(x, 0u);
    EXPECT_TRUE(one == vastreal(1));
    EXPECT_EQ(one.precision(), EXACT);
    EXPECT_TRUE(pow(x, 0) == vastreal(1));
  }
}

TEST(powers, ExactIntegerPowers) {
  EXPECT_TRUE(pow(vastreal(7), 12u) == vastreal(13841287201ul));
  EXPECT_TRUE(pow(vastreal(-3), 5) == vastreal(-243));
  EXPECT_TRUE(pow(vastreal(2), 64ul) == vastreal("18446744073709551616"));
  EXPECT_TRUE(pow(vastreal(10), 40l) == vastreal("1e40"));
  EXPECT_TRUE(pow(vastreal(5), 1u) == vastreal(5));
}

// pow(x, 12) squares to x^4 without multiplying into the result, then r = x^4, x^8, r = x^4 x^8:
// with truncated products the order shows in the last limbs.
TEST(powers, TwelfthPowerSquaresFromTheLowestBit) {
  vastreal x("1.2345678901234567890123456789012345678901234567", 40);
  vastreal x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
  vastreal expected = x4 * x8;
  vastreal got = pow(x, 12u);
  EXPECT_TRUE(got == expected) << positional(got) << " against " << positional(expected);
  EXPECT_EQ(got.precision(), expected.precision());
}

// pow(x, -3) is the reciprocal of x^3, computed at x^3's precision.
TEST(powers, NegativePowerIsReciprocal) {
  vastreal x("1.23456789012345678901234567891", 30);
  vastreal cube = pow(x, 3u);
  vastreal inverse = pow(x, -3);
  EXPECT_EQ(inverse.precision(), cube.precision());
  EXPECT_TRUE(near(inverse * cube, 1, 2));
  EXPECT_TRUE(pow(vastreal(2, 50), -1l) == vastreal("0.5"));
}

TEST(powers, RootsOfMinusEight) {
  vastreal minus8(-8, 50);
  EXPECT_TRUE(near(cbrt(minus8), -2, 2)) << positional(cbrt(minus8));
  EXPECT_TRUE(near(root(minus8, 3), -2, 2)) << positional(root(minus8, 3));
  EXPECT_LT(cbrt(minus8).sign(), 0);
  EXPECT_TRUE(near(sqrt(vastreal(16, 50)), 4, 2));
  EXPECT_TRUE(near(root(vastreal(81, 50), 4), 3, 2));
}

TEST(powers, RootsOfZeroAreExactZero) {
  for (vastreal r : {sqrt(vastreal(0)), cbrt(vastreal(0)), root(vastreal(0), 5)}) {
    EXPECT_EQ(r.sign(), 0);
    EXPECT_EQ(r.precision(), EXACT);
  }
}

TEST(powersdeath, SquareRootOfNegativeStops) {
  EXPECT_DEATH(sqrt(vastreal(-1, 50)), "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\) > 0");
}

TEST(powersdeath, EvenRootOfNegativeStops) {
  EXPECT_DEATH(root(vastreal(-16, 50), 4),
               "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\) > 0");
}

} // namespace
