// The number handle: construction from machine numbers, sharing and copy on write through the
// setters, number files, and the operators with their dispatch to the record arithmetic,
// against GMP in memory and on disk; the stops for arguments without a number and for numbers
// made under another Base.
#include "number/vastreal.h"

#include "config/radix.h"
#include "config/settings.h"
#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "core/vrstruct.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t HALF = 5000000000000000000ull; // 0.5 as a limb of radix 10^19
const recordimage ZERO = {0, 0, EXACT, MEMORY, {}};

// A handle over a new record with these limbs.
vastreal number(int32_t sign, int32_t exp, const limbs& v, uint32_t prec = EXACT) {
  return vastreal(makerecord(sign, exp, v, prec));
}

recordimage imageof(const vastreal& x) {
  return ::imageof(x.vr);
}

// The exact value of a record as a rational.
void rationalvalue(mpq_t out, vrstruct* r) {
  gmpint m, scale;
  leadinglimbs(m.v, r, r->size);
  if (r->sign < 0) mpz_neg(m.v, m.v);
  const int64_t shift = int64_t{r->exp} - r->size;
  mpz_ui_pow_ui(scale.v, Base, static_cast<unsigned long>(shift < 0 ? -shift : shift));
  mpq_set_z(out, m.v);
  if (shift >= 0) {
    mpz_mul(mpq_numref(out), mpq_numref(out), scale.v);
  } else {
    mpz_mul(mpq_denref(out), mpq_denref(out), scale.v);
    mpq_canonicalize(out);
  }
}

// |got - want| / |want| for non-zero want.
double relativeerror(const mpq_t got, const mpq_t want) {
  mpq_t d;
  mpq_init(d);
  mpq_sub(d, got, want);
  mpq_div(d, d, want);
  mpq_abs(d, d);
  const double e = mpq_get_d(d);
  mpq_clear(d);
  return e;
}

// The product a * b must hold: the exact product of the limbs within the result precision,
// cut to it (the shorter operand never exceeds the precision, so its limbs all take part).
void checkproduct(const vastreal& a, const vastreal& b, const std::string& what) {
  const uint32_t p = std::min(a.vr->prec, b.vr->prec);
  const uint32_t ua = std::min(a.vr->size, p), ub = std::min(b.vr->size, p);
  gmpint x, y;
  leadinglimbs(x.v, a.vr, ua);
  leadinglimbs(y.v, b.vr, ub);
  mpz_mul(x.v, x.v, y.v);
  const recordimage want =
      truncated(a.sign() * b.sign(), x.v, int64_t{a.vr->exp} - ua + int64_t{b.vr->exp} - ub, p);
  const vastreal r = a * b;
  EXPECT_TRUE(isnormalised(r.vr)) << what;
  EXPECT_EQ(r.vr->linkcount, 1) << what;
  EXPECT_TRUE(sameimage(imageof(r), want)) << what;
}

struct sizecase {
  uint32_t asize, bsize;
};

// One-limb operand on either side, shorter operand of 2, 50 and 51 limbs, equal sizes at the
// thresholds, and both long.
const std::vector<sizecase> DISPATCHSIZES = {
    {1, 1},   {1, 300},  {300, 1},  {2, 2},   {2, 300},  {300, 2},  {50, 50},   {50, 51},
    {51, 50}, {50, 300}, {300, 50}, {51, 51}, {51, 300}, {300, 51}, {400, 300},
};

void runproducts(const std::vector<sizecase>& sizes) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (const sizecase& c : sizes) {
    // Exact operands, then the longer one's precision cut below the product length.
    for (bool cut : {false, true}) {
      const uint32_t longer = std::max(c.asize, c.bsize);
      const uint32_t prec = cut ? longer : EXACT;
      const vastreal a =
          number(1, 2, randomlimbs(random, c.asize), c.asize >= c.bsize ? prec : EXACT);
      const vastreal b =
          number(-1, 0, randomlimbs(random, c.bsize), c.asize < c.bsize ? prec : EXACT);
      checkproduct(a, b,
                   "sizes " + std::to_string(c.asize) + " x " + std::to_string(c.bsize) +
                       (cut ? ", cut" : ", exact") + ", seed " + std::to_string(seed));
    }
  }
}

class VastrealOnDisk : public smallsettings {};

class VastrealRadix : public testing::TestWithParam<int32_t> {
protected:
  void SetUp() override { selectbase(GetParam()); }
  void TearDown() override { selectbase(10); }
};

} // namespace

TEST(Vastreal, IntegerConstructors) {
  struct integercase {
    const char* what;
    vastreal x;
    recordimage want;
  };
  const integercase cases[] = {
      {"0", vastreal(0, 5, DISK), ZERO},
      {"0u", vastreal(0u, 5, DISK), ZERO},
      {"0L", vastreal(0L), ZERO},
      {"0.0", vastreal(0.0, 5, DISK), ZERO},
      {"12345", vastreal(12345), {1, 1, EXACT, MEMORY, {12345}}},
      {"-7", vastreal(-7), {-1, 1, EXACT, MEMORY, {7}}},
      {"INT_MIN", vastreal(INT_MIN), {-1, 1, EXACT, MEMORY, {2147483648ull}}},
      {"LONG_MIN", vastreal(LONG_MIN), {-1, 1, EXACT, MEMORY, {9223372036854775808ull}}},
      {"ULONG_MAX", vastreal(ULONG_MAX), {1, 2, EXACT, MEMORY, {1, 8446744073709551615ull}}},
      {"10^19", vastreal(10000000000000000000ul), {1, 2, EXACT, MEMORY, {1}}},
      {"12345 to 3 digits", vastreal(12345, 3), {1, 1, 1, MEMORY, {12345}}},
      {"ULONG_MAX to 19 digits", vastreal(ULONG_MAX, 19), {1, 2, 1, MEMORY, {1}}},
      {"7 with the default precision", vastreal(7, ALLWORDS), {1, 1, EXACT, MEMORY, {7}}},
      {"7 on disk", vastreal(7u, EXACT, DISK), {1, 1, EXACT, DISK, {7}}},
      {"LLONG_MIN", vastreal(LLONG_MIN), {-1, 1, EXACT, MEMORY, {9223372036854775808ull}}},
      {"1LL", vastreal(1LL), {1, 1, EXACT, MEMORY, {1}}},
      {"ULLONG_MAX to 19 digits", vastreal(ULLONG_MAX, 19), {1, 2, 1, MEMORY, {1}}},
  };
  for (const integercase& c : cases) {
    EXPECT_EQ(imageof(c.x), c.want) << c.what;
    EXPECT_EQ(c.x.vr->linkcount, 1) << c.what;
  }
  EXPECT_EQ(vastreal(12345, 3).precision(), 19u);
  EXPECT_EQ(vastreal(0, 5).precision(), EXACT);
}

TEST(Vastreal, IntegersInRadixTwo) {
  selectbase(2);
  EXPECT_EQ(imageof(vastreal(ULONG_MAX)),
            (recordimage{1, 2, EXACT, MEMORY, {1, (1ull << 63) - 1}}));
  EXPECT_EQ(imageof(vastreal(INT_MIN)), (recordimage{-1, 1, EXACT, MEMORY, {1ull << 31}}));
  selectbase(10);
}

TEST(Vastreal, DoubleConstructor) {
  struct doublecase {
    const char* what;
    vastreal x;
    recordimage want;
  };
  const doublecase cases[] = {
      {"0.5", vastreal(0.5), {1, 0, 1, MEMORY, {HALF}}},
      {"1.0", vastreal(1.0), {1, 1, 2, MEMORY, {1}}},
      {"-1.5", vastreal(-1.5), {-1, 1, 2, MEMORY, {1, HALF}}},
      {"10^19", vastreal(1e19), {1, 2, 2, MEMORY, {1}}},
      {"below 10^19",
       vastreal(std::nextafter(1e19, 0.0)),
       {1, 1, 1, MEMORY, {9999999999999997952ull}}},
      {"0.5 to 100 digits", vastreal(0.5, 100), {1, 0, 6, MEMORY, {HALF}}},
      {"0.5 exact", vastreal(0.5, EXACT), {1, 0, EXACT, MEMORY, {HALF}}},
      {"0.75 to 1 digit", vastreal(0.75, 1), {1, 0, 1, MEMORY, {7500000000000000000ull}}},
  };
  for (const doublecase& c : cases) EXPECT_EQ(imageof(c.x), c.want) << c.what;
}

// Near every power of Base the logarithm's estimate may be one off; the first limb still lies in
// [1, Base - 1], and the value is the double's to the precision a double carries.
TEST_P(VastrealRadix, DoublesNearPowersOfBase) {
  const double base = static_cast<double>(Base);
  std::vector<double> values = {DBL_MAX, DBL_MIN, std::nextafter(0.0, 1.0), 1.0, 0.1, 3.0};
  for (int k = -17; k <= 17; ++k) {
    const double power = std::pow(base, k);
    if (power == 0 || std::isinf(power)) continue;
    for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)})
      values.push_back(v);
  }
  mpq_t got, want;
  mpq_init(got);
  mpq_init(want);
  for (double v : values) {
    for (double x : {v, -v}) {
      const vastreal d(x);
      const std::string what = "radix " + std::to_string(Basedigit) + ", x = " + std::to_string(x);
      ASSERT_TRUE(isnormalised(d.vr)) << what;
      rationalvalue(got, d.vr);
      mpq_set_d(want, x);
      // Subnormal doubles carry fewer digits than the default precision keeps.
      const double tolerance = std::fabs(x) < DBL_MIN ? 1e-3 : 1e-14;
      EXPECT_LT(relativeerror(got, want), tolerance) << what;
    }
  }
  mpq_clear(got);
  mpq_clear(want);
}

// The conversion to double reads the leading limbs: exact for values a double holds, within a
// few units in the last place otherwise, 0 and infinity past the ends of the double range.
TEST_P(VastrealRadix, ConversionToDouble) {
  for (double x : {1.0, -3.0, 0.1, 1e300, -1e-300, DBL_MAX, DBL_MIN, 123456789.125}) {
    const double got = static_cast<double>(vastreal(x, EXACT));
    EXPECT_NEAR(got, x, std::fabs(x) * 4 * DBL_EPSILON) << "radix " << Basedigit << ", " << x;
  }
  EXPECT_EQ(static_cast<double>(vastreal(0)), 0.0);
  EXPECT_EQ(static_cast<double>(vastreal(-(1L << 53))), -9007199254740992.0);
  const double third = static_cast<double>(vastreal(1, 100) / vastreal(3));
  EXPECT_NEAR(third, 1.0 / 3, 4 * DBL_EPSILON);
  vastreal huge(1);
  huge.exponent(400 * Basedigits);
  EXPECT_TRUE(std::isinf(static_cast<double>(huge)));
  huge.exponent(-400 * Basedigits);
  EXPECT_EQ(static_cast<double>(huge), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Radices, VastrealRadix, testing::Values(10, 2, 3, 5, 36));

// Compound assignment gives what the binary operator gives and leaves other handles of the old
// value alone.
TEST(Vastreal, CompoundAssignment) {
  const vastreal a(1, 60);
  const vastreal b("2.5");
  vastreal x = a;
  x += b;
  EXPECT_TRUE(x == a + b);
  x -= vastreal(7);
  EXPECT_TRUE(x == a + b - vastreal(7));
  x *= b;
  EXPECT_TRUE(x == (a + b - vastreal(7)) * b);
  x /= b;
  EXPECT_TRUE(x == (a + b - vastreal(7)) * b / b);
  EXPECT_EQ(imageof(a), (recordimage{1, 1, 4, MEMORY, {1}}));
  vastreal self(3);
  self *= self;
  EXPECT_TRUE(self == vastreal(9));
}

TEST(Vastreal, SharingCountsHandles) {
  vastreal a(12345);
  {
    vastreal b = a;
    EXPECT_EQ(b.vr, a.vr);
    EXPECT_EQ(a.vr->linkcount, 2);
    vastreal c;
    c = b;
    EXPECT_EQ(a.vr->linkcount, 3);
    vastreal& same = c; // (through a reference: the self-assignment itself)
    c = same;
    EXPECT_EQ(a.vr->linkcount, 3);
    vastreal moved = std::move(c);
    EXPECT_EQ(c.vr, nullptr);
    EXPECT_EQ(a.vr->linkcount, 3);
    moved = vastreal(7);
    EXPECT_EQ(a.vr->linkcount, 2);
  }
  EXPECT_EQ(a.vr->linkcount, 1);
  vastreal null;
  vastreal copy = null;
  EXPECT_EQ(copy.vr, nullptr);
  EXPECT_EQ(null.sign(), 0);
  EXPECT_EQ(null.exponent(), 0);
  EXPECT_EQ(null.precision(), 0u);
  EXPECT_EQ(null.location(), MEMORY);
  null.sign(-1);
  null.exponent(19);
  null.precision(19);
  null.location(DISK);
  null.storeto("null.num");
  EXPECT_EQ(null.vr, nullptr);
  EXPECT_FALSE(std::filesystem::exists("null.num"));
}

// A setter copies a shared record before it changes it; a private record changes in place.
TEST(Vastreal, SettersCopyOnWrite) {
  vastreal a = number(1, 1, {1, 0, 5});
  vastreal b = a;
  b.sign(-1);
  EXPECT_EQ(imageof(a), (recordimage{1, 1, EXACT, MEMORY, {1, 0, 5}}));
  EXPECT_EQ(imageof(b), (recordimage{-1, 1, EXACT, MEMORY, {1, 0, 5}}));
  EXPECT_EQ(a.vr->linkcount, 1);
  vrstruct* own = b.vr;
  b.sign(1);
  EXPECT_EQ(b.vr, own);

  // Exponents in digits, truncated toward zero to whole limbs.
  vastreal c = a;
  c.exponent(-5);
  EXPECT_EQ(c.vr->exp, 0);
  EXPECT_EQ(c.exponent(), 0);
  c.exponent(38);
  EXPECT_EQ(c.exponent(), 38);
  EXPECT_EQ(a.exponent(), 19);
  vastreal zero(0);
  zero.exponent(38);
  EXPECT_EQ(imageof(zero), ZERO);

  // Lowering the precision of a shared record copies only the surviving limbs, without the zero
  // limb the cut leaves; raising it adds none.
  vastreal d = a;
  d.precision(38);
  EXPECT_EQ(imageof(d), (recordimage{1, 1, 2, MEMORY, {1}}));
  EXPECT_EQ(imageof(a), (recordimage{1, 1, EXACT, MEMORY, {1, 0, 5}}));
  EXPECT_EQ(d.precision(), 38u);
  own = d.vr;
  d.precision(1000);
  EXPECT_EQ(d.vr, own);
  EXPECT_EQ(imageof(d), (recordimage{1, 1, 53, MEMORY, {1}}));
  vastreal e = number(1, 1, {1, 0, 5});
  own = e.vr;
  e.precision(20);
  EXPECT_EQ(e.vr, own);
  EXPECT_EQ(imageof(e), (recordimage{1, 1, 2, MEMORY, {1}}));
  e.precision(EXACT);
  EXPECT_EQ(e.precision(), EXACT);
  zero.precision(19);
  EXPECT_EQ(imageof(zero), ZERO);

  // Moving a shared record to disk moves a private copy.
  vastreal f = a;
  f.location(DISK);
  EXPECT_EQ(f.location(), DISK);
  EXPECT_EQ(a.location(), MEMORY);
  EXPECT_NE(f.vr, a.vr);
  vastreal g = a;
  g.location(AUTOMATIC);
  EXPECT_EQ(g.vr, a.vr) << "the location chosen by size is the present one";
}

TEST(Vastreal, StoreAndLoad) {
  std::mt19937_64 random(testseed());
  vastreal a = number(-1, 4, randomlimbs(random, 40), 50);
  const recordimage before = imageof(a);
  vastreal shared = a;
  a.storeto("kept.num");
  EXPECT_EQ(a.vr, nullptr);
  EXPECT_EQ(imageof(shared), before);
  EXPECT_TRUE(std::filesystem::exists("kept.num"));
  vastreal b(5);
  b.loadfrom("kept.num");
  EXPECT_EQ(imageof(b), before);
  EXPECT_EQ(b.vr->linkcount, 1);
  EXPECT_FALSE(std::filesystem::exists("kept.num"));
}

TEST_F(VastrealOnDisk, StoreAndLoad) {
  std::mt19937_64 random(testseed());
  vastreal a = number(1, -2, randomlimbs(random, 100));
  ASSERT_EQ(a.location(), DISK);
  const recordimage before = imageof(a);
  a.storeto("long.num");
  EXPECT_EQ(livescratchfiles(), 0);
  vastreal b;
  b.loadfrom("long.num");
  EXPECT_EQ(imageof(b), before);
  EXPECT_FALSE(std::filesystem::exists("long.num"));
}

TEST(Vastreal, AdditionNegationAndSteps) {
  const uint64_t b = Base;
  vastreal x = number(1, 1, {b - 1});
  EXPECT_EQ(imageof(x + vastreal(1)), (recordimage{1, 2, EXACT, MEMORY, {1}}));
  EXPECT_EQ(imageof(x - x), ZERO);
  EXPECT_EQ(imageof(vastreal(2) - vastreal(5)), (recordimage{-1, 1, EXACT, MEMORY, {3}}));

  // Negation copies the limbs even of a private record; unary plus shares.
  vastreal n = -x;
  EXPECT_NE(n.vr, x.vr);
  EXPECT_EQ(imageof(n), (recordimage{-1, 1, EXACT, MEMORY, {b - 1}}));
  EXPECT_EQ(imageof(-vastreal(0)), ZERO);
  vastreal p = +x;
  EXPECT_EQ(p.vr, x.vr);

  vastreal s = x;
  ++s;
  EXPECT_EQ(imageof(s), (recordimage{1, 2, EXACT, MEMORY, {1}}));
  EXPECT_EQ(imageof(--s), (recordimage{1, 1, EXACT, MEMORY, {b - 1}}));
  EXPECT_EQ(imageof(x), (recordimage{1, 1, EXACT, MEMORY, {b - 1}}));
}

TEST(Vastreal, Comparisons) {
  const vastreal onehalf = number(1, 1, {1, HALF});
  const vastreal onequarter = number(1, 1, {1, HALF / 2});
  const vastreal minusonehalf = -onehalf;
  const vastreal zero(0);
  EXPECT_TRUE(onehalf > onequarter);
  EXPECT_TRUE(onequarter < onehalf);
  EXPECT_TRUE(minusonehalf < zero);
  EXPECT_TRUE(zero <= onequarter);
  EXPECT_TRUE(onehalf >= onehalf);
  EXPECT_TRUE(onehalf == vastreal(1.5));
  EXPECT_TRUE(onehalf != onequarter);
  EXPECT_FALSE(onehalf < onehalf);
  EXPECT_FALSE(minusonehalf > zero);
  EXPECT_FALSE(onehalf == minusonehalf);
}

TEST(Vastreal, ProductsMatchGmpOnEveryPath) {
  runproducts(DISPATCHSIZES);
}

TEST_F(VastrealOnDisk, ProductsMatchGmpOnEveryPath) {
  runproducts(DISPATCHSIZES);
}

TEST(Vastreal, ZeroTimesLongIsZero) {
  std::mt19937_64 random(testseed());
  const vastreal zero(0);
  for (uint32_t n : {1u, 2u, 50u, 51u, 1000u}) {
    const vastreal x = number(1, 1, randomlimbs(random, n));
    EXPECT_EQ(imageof(zero * x), ZERO) << n << " limbs";
    EXPECT_EQ(imageof(x * zero), ZERO) << n << " limbs";
    EXPECT_EQ(imageof(zero / x), ZERO) << n << " limbs";
  }
}

// The shorter operand chooses the method. With the workspace lent out and a threshold of 100
// limbs, the schoolbook products of up to 50 limbs still run in heap arrays, while the transform
// of two 51-limb numbers (length 128) needs the workspace.
TEST(VastrealDeathTest, DispatchFollowsTheShorterOperand) {
  restartsettings({{"MEMORYTRESHOLD", "100"}});
  std::mt19937_64 random(testseed());
  const vastreal one = number(1, 1, randomlimbs(random, 1));
  const vastreal ninety = number(1, 1, randomlimbs(random, 90));
  const vastreal fifty = number(1, 1, randomlimbs(random, 50));
  const vastreal fiftyone = number(1, 1, randomlimbs(random, 51));
  uint64_t* lent = wordalloc(Maxblocksize);
  EXPECT_TRUE(isnormalised((one * ninety).vr));
  EXPECT_TRUE(isnormalised((ninety * one).vr));
  EXPECT_TRUE(isnormalised((fifty * fifty).vr));
  EXPECT_DEATH(fiftyone * fiftyone, "Assertion failed at modint line [0-9]+: !workspaceused");
  wordfree(lent);
  EXPECT_TRUE(isnormalised((fiftyone * fiftyone).vr));
  restartsettings();
}

// Division by one limb: 1/2 and 6/3 are exact; 1/3 to 4 limbs; 4 and 625 stop at the first exact
// limb whatever the precision.
TEST(Vastreal, ShortDivision) {
  const uint64_t third = Base / 3;
  EXPECT_EQ(imageof(vastreal(1) / vastreal(2)), (recordimage{1, 0, EXACT, MEMORY, {HALF}}));
  EXPECT_EQ(imageof(vastreal(6) / vastreal(3)), (recordimage{1, 1, EXACT, MEMORY, {2}}));
  EXPECT_EQ(imageof(vastreal(1, 76) / vastreal(3)),
            (recordimage{1, 0, 4, MEMORY, {third, third, third, third}}));
  EXPECT_EQ(imageof(vastreal(-1, 1000) / vastreal(4)),
            (recordimage{-1, 0, 53, MEMORY, {Base / 4}}));
  EXPECT_EQ(imageof(vastreal(1, 1000) / vastreal(625)),
            (recordimage{1, 0, 53, MEMORY, {Base / 625}}));
}

// Quotients by multi-limb divisors go through the reciprocal; they agree with the exact quotient
// to the precision of the less precise operand, up to the last limbs.
TEST(Vastreal, LongDivision) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  mpq_t got, want, divisor;
  mpq_init(got);
  mpq_init(want);
  mpq_init(divisor);
  for (auto [asize, bsize, prec] : {std::tuple{3u, 2u, 10u}, std::tuple{60u, 50u, 60u},
                                    std::tuple{100u, 51u, 120u}, std::tuple{400u, 300u, 400u}}) {
    const vastreal a = number(1, 3, randomlimbs(random, asize), prec);
    const vastreal b = number(-1, 1, randomlimbs(random, bsize));
    const vastreal q = a / b;
    const std::string what = std::to_string(asize) + " / " + std::to_string(bsize) + " limbs to " +
                             std::to_string(prec) + " limbs, seed " + std::to_string(seed);
    EXPECT_TRUE(isnormalised(q.vr)) << what;
    EXPECT_EQ(q.vr->prec, prec) << what;
    rationalvalue(got, q.vr);
    rationalvalue(want, a.vr);
    rationalvalue(divisor, b.vr);
    mpq_div(want, want, divisor);
    EXPECT_LT(std::log(relativeerror(got, want)) / std::log(double(Base)), -double(prec) + 3)
        << what;
  }
  mpq_clear(got);
  mpq_clear(want);
  mpq_clear(divisor);
}

TEST(VastrealDeathTest, NullAndZeroOperands) {
  const vastreal null;
  const vastreal one(1);
  EXPECT_DEATH(null * one, "Assertion failed at vastreal line [0-9]+: d1.vr");
  EXPECT_DEATH(one * null, "Assertion failed at vastreal line [0-9]+: d2.vr");
  EXPECT_DEATH(null / one, "Assertion failed at vastreal line [0-9]+: d1.vr");
  EXPECT_DEATH(one / null, "Assertion failed at vastreal line [0-9]+: d2.vr");
  EXPECT_DEATH(one / vastreal(0), "Assertion failed at vrstruct line [0-9]+: b->sign");
}

// Arguments that give no number stop with the condition they break: no precision (0), a double
// that is not finite, no text.
TEST(VastrealDeathTest, ArgumentsWithoutANumberStop) {
  struct testcase {
    void (*make)();
    const char* condition;
  };
  const testcase cases[] = {
      {[] { vastreal(1, 0); }, "precision != 0"},
      {[] { vastreal(-7L, 0); }, "precision != 0"},
      {[] { vastreal(7u, 0); }, "precision != 0"},
      {[] { vastreal(7ul, 0); }, "precision != 0"},
      {[] { vastreal(1.5, 0); }, "precision != 0"},
      {[] { vastreal("1.5", 0); }, "precision != 0"},
      {[] { vastreal(std::nan("")); }, "std::isfinite \\(value\\)"},
      {[] { vastreal(INFINITY, 50); }, "std::isfinite \\(value\\)"},
      {[] { vastreal(-INFINITY); }, "std::isfinite \\(value\\)"},
      {[] { vastreal(static_cast<const char*>(nullptr)); }, "text != nullptr"},
      {[] { vastreal(3, 50).precision(0); }, "p != 0"},
  };
  for (const testcase& c : cases) {
    EXPECT_DEATH(c.make(), std::string("Assertion failed at vastreal line [0-9]+: ") + c.condition)
        << c.condition;
  }
  // Zero keeps no precision: the setter leaves it exact.
  vastreal zero(0);
  zero.precision(0);
  EXPECT_EQ(zero.precision(), EXACT);
}

// A number keeps the Base it was made in. Under another Base every use stops (its limbs would be
// read in the wrong radix); zero is the same everywhere, radix 2 and 8 share Base 2^63, and the
// number is good again once its own Base is back.
TEST(VastrealDeathTest, NumbersFromAnotherBaseStop) {
  const vastreal x("123.456", 50), y(7);
  const vastreal zero(0);
  selectbase(16);
  const vastreal h("1A.8", 50);
  const char* message = "Assertion failed at (vastreal|vrfunc) line [0-9]+: number made under the current Base";
  EXPECT_DEATH(std::cout << x, message);
  EXPECT_DEATH(x + h, message);
  EXPECT_DEATH(h - y, message);
  EXPECT_DEATH(-x, message);
  EXPECT_DEATH(x * h, message);
  EXPECT_DEATH(h * y, message);
  EXPECT_DEATH(h / x, message);
  EXPECT_DEATH((void)(x < h), message);
  EXPECT_DEATH((void)(h == y), message);
  EXPECT_DEATH(sqrt(x), message);
  EXPECT_DEATH(exp(x), message);
  EXPECT_DEATH(floor(x), message);
  EXPECT_DEATH(vastreal(x).storeto("stale.vr"), message);
  EXPECT_TRUE(zero + h == h);
  EXPECT_TRUE(zero * h == vastreal(0));
  selectbase(10);
  EXPECT_TRUE(x * y == vastreal("864.192")) << x * y;

  selectbase(2);
  const vastreal two("101.1", 200);
  selectbase(8);
  EXPECT_TRUE(two == vastreal("5.4")) << two;
  selectbase(10);
}

// The largest precision: whole limbs below 2^32 - 1 digits. It reads back as set; a larger one
// would read back wrapped, and stops.
TEST(VastrealDeathTest, PrecisionBeyondTheLargestStops) {
  for (int32_t radix : {10, 13, 2}) {
    radixguard guard(radix);
    const uint32_t b = static_cast<uint32_t>(Basedigits);
    EXPECT_EQ(maxprecision() % b, 0u);
    EXPECT_LT(maxprecision(), ALLWORDS);
    EXPECT_GE(uint64_t{maxprecision()} + b, uint64_t{ALLWORDS}); // one limb more would reach it
    vastreal x(3, maxprecision());
    EXPECT_EQ(x.precision(), maxprecision());
    x.precision(maxprecision() - b + 1); // the same limbs
    EXPECT_EQ(x.precision(), maxprecision());
    const std::string stop = "Assertion failed at vastreal line [0-9]+: precision <= maxprecision \\(\\)";
    EXPECT_DEATH(vastreal(3, maxprecision() + 1), stop);
    EXPECT_DEATH(vastreal(3.0, 4294967294u), stop);
    EXPECT_DEATH(x.precision(maxprecision() + 1), stop);
  }
}

// Exact operands whose quotient has no end: nothing to stop at.
TEST(VastrealDeathTest, EndlessExactQuotients) {
  EXPECT_DEATH(vastreal(1) / vastreal(3),
               "Assertion failed at vrstruct line [0-9]+: a->prec != EXACT \\|\\| b->prec != "
               "EXACT");
  EXPECT_DEATH(vastreal(1) / vastreal(ULONG_MAX),
               "Assertion failed at vastreal line [0-9]+: d1.vr->prec != EXACT \\|\\| "
               "d2.vr->prec != EXACT");
}

// A handle in static storage that an exit hook releases: the hook runs while the handle still
// lives, not after its destructor (which a sanitizer build reports as a use after free).
vastreal keptforexit;

void releasekept() {
  keptforexit = vastreal();
}

TEST(VastrealDeathTest, StaticHandleReleasedByAnExitHook) {
  EXPECT_EXIT(
      {
        registerrelease(RELEASE_FUNCTIONS, releasekept);
        keptforexit = vastreal(7) * vastreal(9);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
