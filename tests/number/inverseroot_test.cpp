// inverseroot against GMP: integer roots of scaled integers in several radixes and sizes, with
// and without initial guesses, and the cases at the edges of the precision schedule.
#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// x = sign * M * Base^(-F), M the integer of x's limbs.
struct mantissa {
  mpz_t M;
  int64_t F = 0;
  mantissa(const vastreal& x) {
    mpz_init(M);
    vrstruct* a = x.vr;
    const uint64_t* limbs = a->fetchblock(0, a->size);
    for (uint32_t i = 0; i < a->size; ++i) {
      mpz_mul_ui(M, M, Base);
      mpz_add_ui(M, M, limbs[i]);
    }
    a->dropblock();
    F = int64_t{a->size} - a->exp;
  }
  ~mantissa() { mpz_clear(M); }
};

// Base^e as an integer (e >= 0).
void basepower(mpz_t out, int64_t e) {
  mpz_ui_pow_ui(out, Base, static_cast<unsigned long>(e));
}

// The vastreal of U * Base^(-nH) at p digits (EXACT for all limbs), built from U's limbs.
vastreal scaled(const mpz_t U, int64_t nH, uint32_t p) {
  mpz_t rest;
  mpz_init_set(rest, U);
  std::vector<uint64_t> limbs; // least significant first
  while (mpz_sgn(rest) != 0) limbs.push_back(mpz_tdiv_q_ui(rest, rest, Base));
  mpz_clear(rest);
  const int32_t exp = static_cast<int32_t>(limbs.size() - nH);
  const uint32_t prec = p == EXACT ? EXACT : (p + Basedigits - 1) / Basedigits;
  size_t keep = std::min<size_t>(limbs.size(), prec);
  size_t skip = limbs.size() - keep; // truncated low limbs
  while (limbs[skip] == 0) ++skip, --keep;
  uint64_t* words = wordalloc(static_cast<uint32_t>(keep));
  for (size_t i = 0; i < keep; ++i) words[i] = limbs[limbs.size() - 1 - i];
  return vastreal(
      new vrstruct(static_cast<uint32_t>(keep), words, AUTOMATIC, false, mpz_sgn(U), exp, prec));
}

// log to the base Base of a positive integer.
double logbase(const mpz_t a) {
  long e2 = 0;
  double d = mpz_get_d_2exp(&e2, a);
  return (std::log2(d) + static_cast<double>(e2)) / std::log2(static_cast<double>(Base));
}

// x against v = (U Base^(-nH))^(k/n), k = -1 (inverse root) or k = 1 (root). With L the limbs
// of x's precision and e its exponent, the limbs lost are log_Base(|x - v| / Base^(e - L)):
// 0 means exact to the last limb, 1 an error below one unit of the limb before it. The claim
// checked: at most lost limbs are lost.
::testing::AssertionResult agrees(const vastreal& x, const mpz_t U, int64_t H, unsigned n, int k,
                                  double lost) {
  if (x.sign() <= 0) return ::testing::AssertionFailure() << "not positive";
  const int64_t L = (int64_t{x.precision()} + Basedigits - 1) / Basedigits;
  const int64_t e = x.vr->exp;
  mantissa m(x);
  int64_t F = m.F;
  mpz_t A, B, t;
  mpz_inits(A, B, t, nullptr);
  if (F < 0) {
    basepower(t, -F);
    mpz_mul(m.M, m.M, t);
    F = 0;
  }
  double logerror; // log_Base |x - v|
  if (k < 0) {
    // x / v = M U^(1/n) / Base^(F + H): A = floor((M^n U)^(1/n)) against B = Base^(F + H);
    // |x - v| is x |A - B| / B within the unit of rounding of A.
    mpz_pow_ui(t, m.M, n);
    mpz_mul(t, t, U);
    mpz_root(A, t, n);
    basepower(B, F + H);
    mpz_sub(t, A, B);
    mpz_abs(t, t);
    mpz_add_ui(t, t, 1);
    logerror = logbase(m.M) - static_cast<double>(F) + logbase(t) - logbase(B);
  } else {
    // x = M Base^H / Base^(F + H) against v = (U Base^(nF))^(1/n) / Base^(F + H).
    basepower(t, H);
    mpz_mul(A, m.M, t);
    basepower(t, n * F);
    mpz_mul(t, t, U);
    mpz_root(B, t, n);
    mpz_sub(t, A, B);
    mpz_abs(t, t);
    mpz_add_ui(t, t, 1);
    logerror = logbase(t) - static_cast<double>(F + H);
  }
  mpz_clears(A, B, t, nullptr);
  const double got = logerror - static_cast<double>(e - L);
  if (got <= lost) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << got << " limbs lost of " << L << ", at most " << lost << " allowed";
}

// The claim on every result of L limbs: at most two limbs lost, at most one from 10 limbs on.
double allowedloss(int64_t L) {
  return L >= 10 ? 1.0 : 2.0;
}

// Digits of precision p in whole limbs.
int64_t limbsof(uint32_t p) {
  return (int64_t{p} + Basedigits - 1) / Basedigits;
}

// A random integer of the given number of radix digits (leading digit non-zero).
void randomdigits(mpz_t out, std::mt19937_64& random, uint32_t digits) {
  std::string text(digits, '0');
  std::uniform_int_distribution<int> digit(0, static_cast<int>(Basedigit) - 1);
  for (char& c : text) c = "0123456789abcdefghijklmnopqrstuvwxyz"[digit(random)];
  if (text[0] == '0') text[0] = '1';
  mpz_set_str(out, text.c_str(), static_cast<int>(Basedigit));
}

class inverseroottest : public ::testing::Test {
protected:
  void TearDown() override { selectbase(10); }
};

TEST_F(inverseroottest, ZerothRootIsExactOne) {
  for (vastreal u : {vastreal(0), vastreal(5), vastreal(-7, 40)}) {
    vastreal one = inverseroot(u, 0);
    EXPECT_TRUE(one == vastreal(1));
    EXPECT_EQ(one.precision(), EXACT);
  }
}

TEST_F(inverseroottest, InverseSquareRootOfTwoTo100Digits) {
  vastreal x = inverseroot(vastreal(2, 100), 2);
  EXPECT_EQ(x.precision(), 114u); // 100 digits are 6 limbs of 19
  mpz_t U;
  mpz_init_set_ui(U, 2);
  EXPECT_TRUE(agrees(x, U, 0, 2, -1, allowedloss(6)));
  std::ostringstream text;
  text << fixednotation << x;
  EXPECT_EQ(text.str().substr(0, 52), "0.70710678118654752440084436210484903928483593768847");
  mpz_clear(U);
}

TEST_F(inverseroottest, ReciprocalOfThreeTo100Digits) {
  vastreal x = inverseroot(vastreal(3), 1, 100);
  std::ostringstream text;
  text << fixednotation << x;
  EXPECT_EQ(text.str().substr(0, 102), "0." + std::string(100, '3'));
  mpz_t U;
  mpz_init_set_ui(U, 3);
  EXPECT_TRUE(agrees(x, U, 0, 1, -1, allowedloss(6)));
  mpz_clear(U);
}

// In every radix and size the result, with and without an initial guess, and the roots by
// sqrt, cbrt and root, lose at most the limbs allowedloss allows.
TEST_F(inverseroottest, MatchesGmpAcrossRadixesAndSizes) {
  struct sizecase {
    int radix;
    uint32_t digits;
  };
  const sizecase cases[] = {{10, 50},   {10, 1000},  {10, 100000}, {2, 50},      {2, 1000},
                            {2, 20000}, {16, 50},    {16, 1000},   {16, 100000}, {36, 50},
                            {36, 1000}, {36, 20000}, {7, 300},     {3, 2000}};
  std::mt19937_64 random(testseed());
  mpz_t U;
  mpz_init(U);
  for (const sizecase& c : cases) {
    selectbase(c.radix);
    const uint32_t p = c.digits;
    const int64_t L = limbsof(p);
    for (unsigned n : {1u, 2u, 3u}) {
      // u = U * Base^(-nH) with U of about p digits and H chosen to put u near 1 or far away.
      randomdigits(U, random, p + 5);
      for (int64_t H : {int64_t{0}, int64_t{3}, int64_t{-2}}) {
        vastreal u = scaled(U, static_cast<int64_t>(n) * H, p + 5);
        SCOPED_TRACE("radix " + std::to_string(c.radix) + ", " + std::to_string(p) + " digits, n " +
                     std::to_string(n) + ", H " + std::to_string(H) + ", seed " +
                     std::to_string(testseed()));
        vastreal x = inverseroot(u, n, p);
        EXPECT_EQ(x.precision(), L * Basedigits);
        EXPECT_TRUE(agrees(x, U, H, n, -1, allowedloss(L)));
        // From a guess good to a third of the precision: computed with three limbs more than
        // the digits it is said to carry, which covers its loss and its leading limb.
        vastreal guess = inverseroot(u, n, p / 3 + 3 * Basedigits);
        vastreal y = inverseroot(u, n, p, guess, p / 3);
        EXPECT_TRUE(agrees(y, U, H, n, -1, allowedloss(L)));
        if (H != 0 || p > 20000) continue;
        vastreal up = u;
        up.precision(p);
        if (n == 2) {
          EXPECT_TRUE(agrees(sqrt(up), U, H, n, 1, allowedloss(L)));
        }
        if (n == 3) {
          EXPECT_TRUE(agrees(cbrt(up), U, H, n, 1, allowedloss(L)));
        }
        EXPECT_TRUE(agrees(root(up, n), U, H, n, 1, allowedloss(L)));
      }
    }
  }
  mpz_clear(U);
}

// Fourth roots just above 1, as in the first step of the quartic pi iteration: u = 1 - (sqrt 2 -
// 1)^4 cut to a size at or just below a power of two limbs, so that the doublings end at the
// destination with no room to spare. x's leading limb is 1, so every step falls a limb short
// of doubling; from a start cut to one limb that shortfall grew past the repeated step's reach
// (2 to 6 limbs lost at these sizes, 53 at 4096 limbs in radix 2).
TEST_F(inverseroottest, RootJustAboveOneAtPowerOfTwoSizes) {
  struct sizecase {
    int radix;
    uint32_t limbs;
  };
  const sizecase cases[] = {{2, 255}, {2, 256}, {2, 512}, {36, 509}, {36, 512}, {10, 512}};
  const unsigned n = 4;
  for (const sizecase& c : cases) {
    selectbase(c.radix);
    const uint32_t p = c.limbs * static_cast<uint32_t>(Basedigits);
    vastreal y = sqrt(vastreal(2, p + 2 * Basedigits)) - vastreal(1);
    vastreal u = vastreal(1) - pow(y, n);
    u.precision(p);
    // u = M Base^(-F) with F a multiple of n.
    mantissa m(u);
    while (m.F % n != 0) {
      mpz_mul_ui(m.M, m.M, Base);
      ++m.F;
    }
    vastreal x = inverseroot(u, n, p);
    EXPECT_TRUE(agrees(x, m.M, m.F / n, n, -1, allowedloss(c.limbs)))
        << "radix " << c.radix << ", " << c.limbs << " limbs";
  }
}

// Quotients a / b of scaled integers through the division operator.
TEST_F(inverseroottest, QuotientsMatchGmp) {
  std::mt19937_64 random(testseed() + 1);
  mpz_t A, Bv, Q, R, t;
  mpz_inits(A, Bv, Q, R, t, nullptr);
  for (uint32_t p : {50u, 1000u, 30000u}) {
    randomdigits(A, random, p);
    randomdigits(Bv, random, p / 2 + 3);
    vastreal a = scaled(A, 0, p), b = scaled(Bv, 0, p);
    vastreal q = a / b;
    // q ~ A / B: compare q's mantissa M Base^(-F) with floor(A Base^F / B).
    mantissa m(q);
    ASSERT_GE(m.F, 0);
    mpz_ui_pow_ui(t, Base, static_cast<unsigned long>(m.F));
    mpz_mul(t, t, A);
    mpz_tdiv_q(Q, t, Bv);
    mpz_sub(R, Q, m.M);
    mpz_abs(R, R);
    mpz_ui_pow_ui(t, Base, static_cast<unsigned long>(limbsof(p) - 2));
    mpz_tdiv_q(t, Q, t);
    mpz_add_ui(t, t, 1);
    EXPECT_LE(mpz_cmp(R, t), 0) << p << " digits, seed " << testseed();
  }
  mpz_clears(A, Bv, Q, R, t, nullptr);
}

TEST_F(inverseroottest, GuessAtTargetPrecisionIsTheResult) {
  vastreal u(7, 400);
  vastreal guess = inverseroot(u, 2, 400);
  vastreal x = inverseroot(u, 2, 400, guess);
  EXPECT_TRUE(x == guess);
  EXPECT_EQ(x.precision(), guess.precision());
  // A guess more precise than asked for is cut to the destination precision.
  vastreal shorter = inverseroot(u, 2, 100, guess);
  EXPECT_EQ(shorter.precision(), 114u);
  mpz_t U;
  mpz_init_set_ui(U, 7);
  EXPECT_TRUE(agrees(shorter, U, 0, 2, -1, allowedloss(6)));
  mpz_clear(U);
}

// A guess whose stated precision is 0 carries nothing: the iteration starts from the double.
TEST_F(inverseroottest, GuessOfNoPrecisionIsIgnored) {
  vastreal u(5, 200);
  vastreal x = inverseroot(u, 2, 200, vastreal(123), 0);
  mpz_t U;
  mpz_init_set_ui(U, 5);
  EXPECT_TRUE(agrees(x, U, 0, 2, -1, allowedloss(limbsof(200))));
  mpz_clear(U);
}

// A root of high order of a number whose exponent leaves a large remainder: the start must not
// form Base^r for r of 17 limbs or more in a double, which overflows.
TEST_F(inverseroottest, HighOrderRootOfLargeNumber) {
  mpz_t U;
  mpz_init(U);
  mpz_ui_pow_ui(U, 10, 700); // 10^700 has 37 limbs: 37 = 0 * 40 + 37
  vastreal u = scaled(U, 0, 60);
  vastreal x = inverseroot(u, 40, 60);
  EXPECT_TRUE(agrees(x, U, 0, 40, -1, allowedloss(limbsof(60))));
  vastreal small = inverseroot(inverseroot(u, 1, 60), 40, 60); // 10^-700: exponent -36
  mpz_t one;
  mpz_init_set_ui(one, 1);
  // small ~ (10^-700)^(-1/40) = 10^17.5 = root of U itself
  EXPECT_TRUE(agrees(small, U, 0, 40, 1, allowedloss(limbsof(60))));
  mpz_clears(U, one, nullptr);
}

TEST_F(inverseroottest, NegativeArgumentOfOddRoot) {
  vastreal x = inverseroot(vastreal(-8, 50), 3);
  EXPECT_LT(x.sign(), 0);
  mpz_t U;
  mpz_init_set_ui(U, 8);
  EXPECT_TRUE(agrees(-x, U, 0, 3, -1, allowedloss(limbsof(50))));
  mpz_clear(U);
}

TEST(inverserootdeath, ZeroArgumentStops) {
  EXPECT_DEATH(inverseroot(vastreal(0), 1, 50),
               "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\)");
}

TEST(inverserootdeath, NegativeArgumentOfEvenRootStops) {
  EXPECT_DEATH(inverseroot(vastreal(-4, 50), 2),
               "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\) > 0");
}

// An exact argument without a destination precision used to double its working precision on
// and on; it stops at once, and so do the roots of exact numbers.
TEST(inverserootdeath, ExactPrecisionStops) {
  const char* message = "Assertion failed at vrfunc line [0-9]+: precision != EXACT";
  EXPECT_DEATH(inverseroot(vastreal(2), 2), message);
  EXPECT_DEATH(sqrt(vastreal(2)), message);
  EXPECT_DEATH(root(vastreal(5), 3), message);
}

} // namespace
