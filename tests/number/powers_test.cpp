// Integer powers (order of the squarings, negative exponents, the precision of powers of inexact
// numbers against GMP's exact powers) and the roots built on inverseroot: signs, zeros and the
// stop for even roots of negative numbers.
#include "config/radix.h"
#include "number/powers.h"
#include "number/vastreal.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace vastreal_internal;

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

// x^12 squares to x^4 without multiplying into the result, then r = x^4, x^8, r = x^4 x^8:
// with truncated products the order shows in the last limbs. pow is the same chain with guard
// limbs, cut back to x's precision.
TEST(powers, TwelfthPowerSquaresFromTheLowestBit) {
  vastreal x("1.2345678901234567890123456789012345678901234567", 40);
  vastreal x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
  vastreal expected = x4 * x8;
  vastreal got = truncatedpow(x, 12u);
  EXPECT_TRUE(got == expected) << positional(got) << " against " << positional(expected);
  EXPECT_EQ(got.precision(), expected.precision());

  vastreal guarded = x;
  guarded.precision(x.precision() + 2 * Basedigits);
  vastreal g2 = guarded * guarded, g4 = g2 * g2, g8 = g4 * g4;
  vastreal cut = g4 * g8;
  cut.precision(x.precision());
  EXPECT_TRUE(pow(x, 12u) == cut) << positional(pow(x, 12u)) << " against " << positional(cut);
  EXPECT_EQ(pow(x, 12u).precision(), x.precision());
}

// The digits of r (exponent notation "0.<digits>e<exponent>") against the exact value
// numerator * radix^-shift: |r - exact| stays below two units of r's last limb, the truncation
// and less than one unit of error.
::testing::AssertionResult withinonelimbunit(const vastreal& r, const mpz_t numerator, long shift) {
  std::ostringstream text;
  text << r;
  const std::string s = text.str();
  const size_t e = s.find('e');
  const std::string digits = s.substr(2, e - 2);
  const long exponent = std::stol(s.substr(e + 1));
  // r = digits * radix^(exponent - |digits|); both sides times radix^shift.
  mpz_t got, exact, power, diff;
  mpz_inits(got, exact, power, diff, nullptr);
  mpz_set_str(got, digits.c_str(), static_cast<int>(Basedigit));
  mpz_set(exact, numerator);
  const long scale = exponent - static_cast<long>(digits.size()) + shift;
  mpz_ui_pow_ui(power, Basedigit, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  if (scale >= 0) mpz_mul(got, got, power);
  else mpz_mul(exact, exact, power);
  mpz_sub(diff, got, exact);
  mpz_abs(diff, diff);
  // Two units of the last digit place of r, on the same scale.
  mpz_ui_pow_ui(power, Basedigit, static_cast<unsigned long>(scale < 0 ? 0 : scale));
  mpz_mul_ui(power, power, 2);
  const bool ok = mpz_cmp(diff, power) < 0;
  mpz_clears(got, exact, power, diff, nullptr);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << s;
}

// Powers of inexact numbers keep their precision: a^n at p digits against the exact a^n from
// GMP (2^-n as 5^n / 10^n), with exponents up to 10^6.
TEST(powers, InexactPowersKeepTheirPrecision) {
  struct testcase {
    int radix;
    unsigned long base;
    long n;
    uint32_t digits;
  };
  const testcase cases[] = {
      {10, 2, 100000, 50},  {10, 2, 1000000, 50}, {10, 3, 99999, 300}, {10, 7, 12345, 20},
      {16, 3, 100000, 50},  {16, 11, 65537, 100}, {2, 3, 100000, 200}, {36, 35, 30001, 40},
      {10, 2, -100000, 50}, {16, 3, -4097, 60},
  };
  for (const testcase& c : cases) {
    selectbase(c.radix);
    const unsigned long m = static_cast<unsigned long>(c.n < 0 ? -c.n : c.n);
    mpz_t numerator;
    mpz_init(numerator);
    long shift = 0;
    if (c.n > 0) {
      mpz_ui_pow_ui(numerator, c.base, m);
    } else {
      // 1 / base^m = (radix/base)^m / radix^m for a base that divides the radix; else the
      // quotient truncated far below the precision.
      if (c.radix % c.base == 0) {
        mpz_ui_pow_ui(numerator, c.radix / c.base, m);
        shift = static_cast<long>(m);
      } else {
        mpz_t power;
        mpz_init(power);
        mpz_ui_pow_ui(power, c.base, m);
        shift = static_cast<long>(mpz_sizeinbase(power, c.radix)) + 2 * c.digits;
        mpz_ui_pow_ui(numerator, c.radix, static_cast<unsigned long>(shift));
        mpz_tdiv_q(numerator, numerator, power);
        mpz_clear(power);
      }
    }
    const vastreal r = c.n > 0 ? pow(vastreal(c.base, c.digits), m) : pow(vastreal(c.base, c.digits), c.n);
    EXPECT_EQ(r.precision(), vastreal(1, c.digits).precision());
    EXPECT_TRUE(withinonelimbunit(r, numerator, shift))
        << c.base << "^" << c.n << " at " << c.digits << " digits in radix " << c.radix;
    mpz_clear(numerator);
  }
  selectbase(10);
}

// The largest exponent: against the same power worked at four times the precision.
TEST(powers, LargestExponentKeepsItsPrecision) {
  const vastreal r = pow(vastreal(2, 50), 4294967295ul);
  vastreal reference = pow(vastreal(2, 200), 4294967295ul);
  reference.precision(r.precision());
  const vastreal error = abs(r - reference);
  EXPECT_TRUE(error.sign() == 0 || error.exponent() <= r.exponent() - static_cast<int32_t>(r.precision()))
      << r << " against " << reference;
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
