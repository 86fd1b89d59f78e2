// Multiplication and division of records by one limb, against GMP, in memory and on disk, in
// radix 10 and in radices whose Base is a power of two (2), not a multiple of 2 (3) and of
// several primes (36).
#include "core/multiply.h"

#include "config/radix.h"
#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// a * b against GMP: a's first min(size, p) limbs times b's limb, cut to p limbs.
void checkmultiplylimb(vrstruct* a, vrstruct* b, const std::string& what) {
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t g = std::min(a->size, p);
  gmpint x;
  leadinglimbs(x.v, a, g);
  mpz_mul_ui(x.v, x.v, readwords(b)[0]);
  const recordimage want =
      truncated(a->sign * b->sign, x.v, int64_t{a->exp} - g + int64_t{b->exp} - 1, p);
  vrstruct* r = multiplylimb(a, b);
  EXPECT_TRUE(isnormalised(r)) << what;
  EXPECT_EQ(r->linkcount, 1) << what;
  EXPECT_TRUE(sameimage(imageof(r), want)) << what;
  EXPECT_FALSE(workspaceused) << what;
  release(r);
}

// a / b against GMP: the expansion of a's first n = min(size, p) limbs divided by d, from its
// first non-zero limb, cut to p limbs. With an exact p the expansion must terminate, within
// EXTRALIMBS limbs of the dividend (d < 2^64 divides Base^k for some k <= 64).
constexpr uint32_t EXTRALIMBS = 70;

void checkdividelimb(vrstruct* a, vrstruct* b, const std::string& what) {
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t n = std::min(a->size, p);
  const uint64_t d = readwords(b)[0];
  const uint32_t extra = p == EXACT ? EXTRALIMBS : p + 2;
  gmpint x, scale;
  leadinglimbs(x.v, a, n);
  mpz_ui_pow_ui(scale.v, Base, extra);
  mpz_mul(x.v, x.v, scale.v);
  if (p == EXACT) {
    ASSERT_TRUE(mpz_divisible_ui_p(x.v, d)) << what << ": the quotient is endless";
  }
  mpz_fdiv_q_ui(x.v, x.v, d);
  const int64_t offset = int64_t{a->exp} - n - (int64_t{b->exp} - 1) - extra;
  const recordimage want = truncated(a->sign * b->sign, x.v, offset, p);
  vrstruct* r = dividelimb(a, b);
  EXPECT_TRUE(isnormalised(r)) << what;
  EXPECT_EQ(r->linkcount, 1) << what;
  EXPECT_TRUE(sameimage(imageof(r), want)) << what;
  EXPECT_FALSE(workspaceused) << what;
  release(r);
}

// Whether the quotient of a's limbs by d ends within EXTRALIMBS limbs.
bool terminates(vrstruct* a, uint64_t d) {
  gmpint x, scale;
  leadinglimbs(x.v, a, a->size);
  mpz_ui_pow_ui(scale.v, Base, EXTRALIMBS);
  mpz_mul(x.v, x.v, scale.v);
  return mpz_divisible_ui_p(x.v, d) != 0;
}

std::string describe(uint32_t size, uint32_t aprec, uint64_t w, uint32_t bprec, uint64_t seed) {
  return std::to_string(size) + " limbs (prec " + std::to_string(aprec) + ") by limb " +
         std::to_string(w) + " (prec " + std::to_string(bprec) + "), radix " +
         std::to_string(Basedigit) + ", seed " + std::to_string(seed);
}

// Dividend lengths across chunk borders, with exact and cut precisions.
struct lengthcase {
  uint32_t size, prec;
};
const std::vector<lengthcase> LENGTHS = {{1, EXACT}, {2, EXACT}, {5, EXACT}, {9, 9},
                                         {9, 4},     {40, 60},   {130, 70}};

// Divisors and multipliers: special limbs and random ones. The divisors whose factors all divide
// the radix (powers of the radix's primes) give terminating quotients.
std::vector<uint64_t> speciallimbs(std::mt19937_64& random) {
  std::uniform_int_distribution<uint64_t> limb(2, Base - 1);
  std::vector<uint64_t> v = {1, 2, 3, 7, Base - 1, Base / Basedigit, limb(random), limb(random)};
  uint64_t power = 1;
  while (power <= (Base - 1) / Basefactors[NBasefactors - 1])
    power *= Basefactors[NBasefactors - 1];
  v.push_back(power);
  return v;
}

// Every length with every special limb, exact and with a precision of 3 limbs on b.
void runlimbcases(bool divide) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (const lengthcase& c : LENGTHS) {
    for (uint64_t w : speciallimbs(random)) {
      for (uint32_t bprec : {EXACT, 3u}) {
        vrstruct* a = makerecord(-1, 2, randomlimbs(random, c.size), c.prec);
        vrstruct* b = makerecord(1, -1, {w}, bprec);
        const std::string what = describe(c.size, c.prec, w, bprec, seed);
        const bool endless = divide && c.prec == EXACT && bprec == EXACT && !terminates(a, w);
        if (!divide)
          checkmultiplylimb(a, b, what);
        else if (!endless)
          checkdividelimb(a, b, what);
        release(a);
        release(b);
      }
    }
  }
}

class LimbopsOnDisk : public smallsettings {};

class Limbops : public testing::TestWithParam<int32_t> {
protected:
  void SetUp() override { selectbase(GetParam()); }
  void TearDown() override { selectbase(10); }
};

} // namespace

TEST_P(Limbops, MultiplylimbMatchesGmp) {
  runlimbcases(false);
}

TEST_P(Limbops, DividelimbMatchesGmp) {
  runlimbcases(true);
}

INSTANTIATE_TEST_SUITE_P(Radices, Limbops, testing::Values(10, 2, 3, 36));

TEST_F(LimbopsOnDisk, MultiplylimbMatchesGmp) {
  runlimbcases(false);
}

TEST_F(LimbopsOnDisk, DividelimbMatchesGmp) {
  runlimbcases(true);
}

// A quotient that fills more than the workspace: the limbs from the remainder alone go to disk
// in pieces of Maxblocksize.
TEST_F(LimbopsOnDisk, LongQuotientOnDisk) {
  std::mt19937_64 random(testseed());
  vrstruct* a = makerecord(1, 1, randomlimbs(random, 20), 100);
  vrstruct* three = makerecord(1, 1, {3});
  checkdividelimb(a, three, "20 limbs by 3 to 100 limbs");
  release(a);
  release(three);
}

TEST(Multiplylimb, BaseMinusOneSquared) {
  vrstruct* a = makerecord(1, 1, {Base - 1});
  vrstruct* r = multiplylimb(a, a);
  EXPECT_EQ(imageof(r), (recordimage{1, 2, EXACT, MEMORY, {Base - 2, 1}}));
  release(r);
  release(a);
}

// By the integer 1: a copy of a cut to min(size, p) limbs, without the zeros the cut leaves.
TEST(Multiplylimb, ByOneCopiesWithinThePrecision) {
  vrstruct* a = makerecord(-1, 4, {5, 6, 0, 8}, 6);
  vrstruct* one = makerecord(1, 1, {1}, 3);
  vrstruct* r = multiplylimb(a, one);
  EXPECT_EQ(imageof(r), (recordimage{-1, 4, 3, MEMORY, {5, 6}}));
  EXPECT_NE(r, a);
  release(r);
  release(a);
  release(one);
}

// A carry out of the top of a cut product: the last limb drops out so the length stays p.
TEST(Multiplylimb, CarryAtFullPrecisionDropsTheLastLimb) {
  vrstruct* a = makerecord(1, 1, {Base - 1, Base - 1, 7}, 3);
  vrstruct* two = makerecord(1, 1, {2});
  vrstruct* r = multiplylimb(a, two);
  // 2 (Base^3 - Base + 7) = Base^3 + (Base - 1) Base^2 + (Base - 2) Base + 14.
  EXPECT_EQ(imageof(r), (recordimage{1, 2, 3, MEMORY, {1, Base - 1, Base - 2}}));
  release(r);
  release(a);
  release(two);
}

struct quotientcase {
  const char* what;
  limbs dividend;
  int32_t exp;
  uint32_t prec;
  uint64_t divisor;
  recordimage want;
};

// 1/2: the first quotient limb of 1 is zero, so the exponent drops by one. 1/3 to 4 limbs.
// Divisors 4 and 625 divide Base: the quotient stops at its first exact limb at any precision.
// Two exact operands: exact quotients whenever they terminate.
TEST(Dividelimb, KnownQuotients) {
  const uint64_t third = Base / 3;
  const std::vector<quotientcase> cases = {
      {"1/2", {1}, 1, EXACT, 2, {1, 0, EXACT, MEMORY, {Base / 2}}},
      {"1/3 to 4 limbs", {1}, 1, 4, 3, {1, 0, 4, MEMORY, {third, third, third, third}}},
      {"1/4", {1}, 1, 1000, 4, {1, 0, 1000, MEMORY, {Base / 4}}},
      {"1/625", {1}, 1, 1000, 625, {1, 0, 1000, MEMORY, {Base / 625}}},
      {"1/4 exact", {1}, 1, EXACT, 4, {1, 0, EXACT, MEMORY, {Base / 4}}},
      {"(Base + 1)/625", {1, 1}, 2, 900, 625, {1, 1, 900, MEMORY, {Base / 625, Base / 625}}},
      {"6/3 exact", {6}, 1, EXACT, 3, {1, 1, EXACT, MEMORY, {2}}},
      {"3/6 exact", {3}, 1, EXACT, 6, {1, 0, EXACT, MEMORY, {Base / 2}}},
      {"(3 Base + 3)/3 exact", {3, 3}, 2, EXACT, 3, {1, 2, EXACT, MEMORY, {1, 1}}},
      {"6/3 to 5 limbs", {6}, 1, 5, 3, {1, 1, 5, MEMORY, {2}}},
  };
  for (const quotientcase& c : cases) {
    vrstruct* a = makerecord(1, c.exp, c.dividend, c.prec);
    vrstruct* b = makerecord(1, 1, {c.divisor});
    vrstruct* r = dividelimb(a, b);
    EXPECT_EQ(imageof(r), c.want) << c.what;
    release(r);
    release(a);
    release(b);
  }
}

TEST(Dividelimb, ZeroDividendWithAnyDivisor) {
  vrstruct* zero = zerorecord();
  vrstruct* longer = makerecord(1, 1, limbs(100, 9));
  vrstruct* r = dividelimb(zero, longer);
  EXPECT_EQ(imageof(r), (recordimage{0, 0, EXACT, MEMORY, {}}));
  release(r);
  r = multiplylimb(zero, longer);
  EXPECT_EQ(imageof(r), (recordimage{0, 0, EXACT, MEMORY, {}}));
  release(r);
  r = multiplylimb(longer, zero);
  EXPECT_EQ(imageof(r), (recordimage{0, 0, EXACT, MEMORY, {}}));
  release(r);
  release(zero);
  release(longer);
}

TEST(LimbopsDeathTest, Preconditions) {
  vrstruct* zero = zerorecord();
  vrstruct* one = makerecord(1, 1, {1});
  vrstruct* two = makerecord(1, 2, {1, 1});
  EXPECT_DEATH(multiplylimb(nullptr, one), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(multiplylimb(one, nullptr), "Assertion failed at vrstruct line [0-9]+: b");
  EXPECT_DEATH(multiplylimb(one, two), "Assertion failed at vrstruct line [0-9]+: b->size == 1");
  EXPECT_DEATH(dividelimb(nullptr, one), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(dividelimb(one, nullptr), "Assertion failed at vrstruct line [0-9]+: b");
  EXPECT_DEATH(dividelimb(one, two), "Assertion failed at vrstruct line [0-9]+: b->size == 1");
  // The zero divisor is refused before the zero dividend is looked at.
  EXPECT_DEATH(dividelimb(one, zero), "Assertion failed at vrstruct line [0-9]+: b->sign");
  EXPECT_DEATH(dividelimb(zero, zero), "Assertion failed at vrstruct line [0-9]+: b->sign");
  release(zero);
  release(one);
  release(two);
}

// Two exact operands whose quotient never ends: there is no length to stop at.
TEST(LimbopsDeathTest, EndlessExactQuotient) {
  vrstruct* one = makerecord(1, 1, {1});
  vrstruct* three = makerecord(1, 1, {3});
  vrstruct* seven = makerecord(1, 3, {7, 0, 1});
  EXPECT_DEATH(dividelimb(one, three),
               "Assertion failed at vrstruct line [0-9]+: a->prec != EXACT \\|\\| b->prec != "
               "EXACT");
  EXPECT_DEATH(dividelimb(seven, three),
               "Assertion failed at vrstruct line [0-9]+: a->prec != EXACT \\|\\| b->prec != "
               "EXACT");
  release(one);
  release(three);
  release(seven);
}

// terminatinglength(d) against its definition, the smallest k >= 1 with Base^k = 0 mod d (at
// most 64 when there is one), in every radix: small divisors, powers and products of the radix's
// primes up to 2^64, and divisors near Base and 2^64.
TEST(Dividelimb, TerminatingLengthInEveryRadix) {
  auto definition = [](uint64_t d) -> uint32_t {
    unsigned __int128 t = 1;
    for (uint32_t k = 1; k <= 64; ++k) {
      t = t * Base % d;
      if (t == 0) return k;
    }
    return 0;
  };
  for (int32_t radix = 2; radix <= 36; ++radix) {
    selectbase(radix);
    std::vector<uint64_t> divisors = {Base, Base - 1, Base / 2 + 1, ~uint64_t{0}, ~uint64_t{0} - 1};
    for (uint64_t d = 1; d <= 600; ++d) divisors.push_back(d);
    for (uint64_t f : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31})
      for (uint64_t p = f; p <= ~uint64_t{0} / f; p *= f) {
        divisors.push_back(p * f);
        divisors.push_back(p * f - 1);
        if (p <= ~uint64_t{0} / 6) divisors.push_back(p * 6);
      }
    for (uint64_t d : divisors)
      ASSERT_EQ(terminatinglength(d), definition(d)) << "radix " << radix << " d " << d;
  }
  selectbase(10);
}
