// inverseroot against GMP: integer roots of scaled integers in several radixes and sizes, with
// and without initial guesses, and the cases at the edges of the precision schedule.
#include "config/radix.h"
#include "number/vastreal.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// Relative error of x as an approximation of v = (U Base^(-nH))^(k/n) for k = -1 (inverse
// root) or k = 1 (root), in units of Base^-limbs: the claim checked is
// |x - v| <= v * Base^-(limbs) (plus the one unit of integer rounding in the root).
::testing::AssertionResult agrees(const vastreal& x, const mpz_t U, int64_t H, unsigned n, int k,
                                  int64_t limbs) {
  if (x.sign() <= 0) return ::testing::AssertionFailure() << "not positive";
  mantissa m(x);
  int64_t F = m.F;
  mpz_t A, B, t, diff, bound;
  mpz_inits(A, B, t, diff, bound, nullptr);
  if (F < 0) {
    basepower(t, -F);
    mpz_mul(m.M, m.M, t);
    F = 0;
  }
  if (k < 0) {
    // x v^-1 = M (U)^(1/n) / Base^(F + H): A = floor((M^n U)^(1/n)) against B = Base^(F + H).
    mpz_pow_ui(t, m.M, n);
    mpz_mul(t, t, U);
    mpz_root(A, t, n);
    basepower(B, F + H);
  } else {
    // x / v = M Base^H / (U Base^(nF))^(1/n): A = M Base^H against B = floor((U Base^(nF))^(1/n)).
    basepower(t, H);
    mpz_mul(A, m.M, t);
    basepower(t, n * F);
    mpz_mul(t, t, U);
    mpz_root(B, t, n);
  }
  mpz_sub(diff, A, B);
  mpz_abs(diff, diff);
  // bound = B / Base^limbs + 1
  basepower(t, limbs);
  mpz_tdiv_q(bound, B, t);
  mpz_add_ui(bound, bound, 1);
  bool ok = mpz_cmp(diff, bound) <= 0;
  ::testing::AssertionResult result =
      ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  if (!ok) {
    char* d = mpz_get_str(nullptr, 10, diff);
    char* bb = mpz_get_str(nullptr, 10, bound);
    result << "error " << d << " above bound " << bb << " (" << mpz_sizeinbase(B, 10)
           << "-digit scale)";
    free(d);
    free(bb);
  }
  mpz_clears(A, B, t, diff, bound, nullptr);
  return result;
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
  EXPECT_TRUE(agrees(x, U, 0, 2, -1, 6));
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
  EXPECT_TRUE(agrees(x, U, 0, 1, -1, 6));
  mpz_clear(U);
}

// The claim checked in every radix and size: the result, with and without an initial guess,
// agrees with u^(-1/n) to its precision less at most two limbs (relative error Base^(2-limbs));
// roots by sqrt, cbrt and root to the same bound.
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
        EXPECT_TRUE(agrees(x, U, H, n, -1, L - 2));
        // From a guess good to a quarter of the precision.
        vastreal guess = inverseroot(u, n, p / 4 + 1);
        vastreal y = inverseroot(u, n, p, guess, p / 4 + 1);
        EXPECT_TRUE(agrees(y, U, H, n, -1, L - 2));
        if (H != 0 || p > 20000) continue;
        vastreal up = u;
        up.precision(p);
        if (n == 2) {
          EXPECT_TRUE(agrees(sqrt(up), U, H, n, 1, L - 2));
        }
        if (n == 3) {
          EXPECT_TRUE(agrees(cbrt(up), U, H, n, 1, L - 2));
        }
        EXPECT_TRUE(agrees(root(up, n), U, H, n, 1, L - 2));
      }
    }
  }
  mpz_clear(U);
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
  EXPECT_TRUE(agrees(shorter, U, 0, 2, -1, 6));
  mpz_clear(U);
}

// A guess whose stated precision is 0 carries nothing: the iteration starts from the double.
TEST_F(inverseroottest, GuessOfNoPrecisionIsIgnored) {
  vastreal u(5, 200);
  vastreal x = inverseroot(u, 2, 200, vastreal(123), 0);
  mpz_t U;
  mpz_init_set_ui(U, 5);
  EXPECT_TRUE(agrees(x, U, 0, 2, -1, limbsof(200) - 2));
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
  EXPECT_TRUE(agrees(x, U, 0, 40, -1, limbsof(60) - 2));
  vastreal small = inverseroot(inverseroot(u, 1, 60), 40, 60); // 10^-700: exponent -36
  mpz_t one;
  mpz_init_set_ui(one, 1);
  // small ~ (10^-700)^(-1/40) = 10^17.5 = root of U itself
  EXPECT_TRUE(agrees(small, U, 0, 40, 1, limbsof(60) - 2));
  mpz_clears(U, one, nullptr);
}

TEST_F(inverseroottest, NegativeArgumentOfOddRoot) {
  vastreal x = inverseroot(vastreal(-8, 50), 3);
  EXPECT_LT(x.sign(), 0);
  mpz_t U;
  mpz_init_set_ui(U, 8);
  EXPECT_TRUE(agrees(-x, U, 0, 3, -1, limbsof(50) - 2));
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

} // namespace
