// Records as doubles, and their integer parts toward zero and away from zero.
#include "core/conversions.h"

#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t HALF = 5000000000000000000ull; // 0.5 as a limb of radix 10^19

struct doublecase {
  const char* what;
  int32_t sign, exp;
  limbs v;
  double want;
};

struct integercase {
  const char* what;
  int32_t sign, exp;
  limbs v;
  recordimage towardzero, awayfromzero;
};

class ConversionsOnDisk : public smallsettings {};

} // namespace

TEST(Asdouble, Values) {
  const std::vector<doublecase> cases = {
      {"0.5", 1, 0, {HALF}, 0.5},
      {"-1.5", -1, 1, {1, HALF}, -1.5},
      {"Base^2", 1, 3, {1}, 1e38},
      {"10^-19", 1, 0, {1}, 1e-19},
      {"10^300", 1, 16, {1000000000000000}, 1e300},
      {"10^-300", 1, -15, {10000}, 1e-300},
  };
  for (const doublecase& c : cases) {
    vrstruct* a = makerecord(c.sign, c.exp, c.v);
    EXPECT_DOUBLE_EQ(asdouble(a), c.want) << c.what;
    release(a);
  }
  vrstruct* zero = zerorecord();
  EXPECT_EQ(asdouble(zero), 0.0);
  release(zero);
}

TEST(Asdouble, HalfIsExact) {
  vrstruct* a = makerecord(1, 0, {HALF});
  EXPECT_EQ(asdouble(a), 0.5);
  release(a);
}

// The one-limb integer 7 gives 7 to the last bit; a third limb is never looked at in radix 10.
TEST(Asdouble, UsesTheLeadingTwoLimbs) {
  vrstruct* seven = makerecord(1, 1, {7});
  EXPECT_NEAR(asdouble(seven), 7.0, 7.0 * 0x1p-52);
  vrstruct* two = makerecord(1, 1, {1, 2});
  vrstruct* three = makerecord(1, 1, {1, 2, 3});
  EXPECT_EQ(asdouble(three), asdouble(two));
  release(seven);
  release(two);
  release(three);
}

// intpart truncates toward zero, intpartup rounds away from zero; both are exact.
TEST(Intpart, TowardAndAwayFromZero) {
  const uint64_t b = Base;
  const std::vector<integercase> cases = {
      {"-2.5", -1, 1, {2, HALF}, {-1, 1, EXACT, MEMORY, {2}}, {-1, 1, EXACT, MEMORY, {3}}},
      {"2.5", 1, 1, {2, HALF}, {1, 1, EXACT, MEMORY, {2}}, {1, 1, EXACT, MEMORY, {3}}},
      {"0.75",
       1,
       0,
       {7500000000000000000ull},
       {0, 0, EXACT, MEMORY, {}},
       {1, 1, EXACT, MEMORY, {1}}},
      {"0.001", 1, 0, {b / 1000}, {0, 0, EXACT, MEMORY, {}}, {1, 1, EXACT, MEMORY, {1}}},
      {"-0.001", -1, 0, {b / 1000}, {0, 0, EXACT, MEMORY, {}}, {-1, 1, EXACT, MEMORY, {1}}},
      {"Base^-5", 1, -4, {1}, {0, 0, EXACT, MEMORY, {}}, {1, 1, EXACT, MEMORY, {1}}},
      {"3", 1, 1, {3}, {1, 1, EXACT, MEMORY, {3}}, {1, 1, EXACT, MEMORY, {3}}},
      {"4 Base^2", 1, 3, {4}, {1, 3, EXACT, MEMORY, {4}}, {1, 3, EXACT, MEMORY, {4}}},
      {"Base - 0.5",
       1,
       1,
       {b - 1, HALF},
       {1, 1, EXACT, MEMORY, {b - 1}},
       {1, 2, EXACT, MEMORY, {1}}},
      {"Base^2 - 0.5",
       -1,
       2,
       {b - 1, b - 1, HALF},
       {-1, 2, EXACT, MEMORY, {b - 1, b - 1}},
       {-1, 3, EXACT, MEMORY, {1}}},
      {"(5 Base + Base - 1).3",
       1,
       2,
       {5, b - 1, 3},
       {1, 2, EXACT, MEMORY, {5, b - 1}},
       {1, 2, EXACT, MEMORY, {6}}},
      {"Base^2 + 0.1",
       1,
       3,
       {1, 0, 0, b / 10},
       {1, 3, EXACT, MEMORY, {1}},
       {1, 3, EXACT, MEMORY, {1, 0, 1}}},
  };
  for (const integercase& c : cases) {
    vrstruct* a = makerecord(c.sign, c.exp, c.v, 7);
    vrstruct* down = intpart(a);
    vrstruct* up = intpartup(a);
    EXPECT_EQ(imageof(down), c.towardzero) << c.what;
    EXPECT_EQ(imageof(up), c.awayfromzero) << c.what;
    EXPECT_EQ(down->linkcount, 1);
    EXPECT_EQ(up->linkcount, 1);
    EXPECT_EQ(a->linkcount, 1);
    release(down);
    release(up);
    release(a);
  }
  vrstruct* zero = zerorecord();
  for (vrstruct* r : {intpart(zero), intpartup(zero)}) {
    EXPECT_EQ(imageof(r), (recordimage{0, 0, EXACT, MEMORY, {}}));
    release(r);
  }
  release(zero);
}

// Long numbers on disk: the integer limbs stream in chunks, the result is placed by its size.
TEST_F(ConversionsOnDisk, LongIntegerParts) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (uint32_t size : {30u, 61u}) {
    vrstruct* a = makerecord(-1, 20, randomlimbs(random, size), 100);
    gmpint whole, up;
    leadinglimbs(whole.v, a, 20);
    mpz_add_ui(up.v, whole.v, 1);
    vrstruct* down = intpart(a);
    vrstruct* away = intpartup(a);
    const std::string what = std::to_string(size) + " limbs, seed " + std::to_string(seed);
    EXPECT_TRUE(isnormalised(down)) << what;
    EXPECT_TRUE(isnormalised(away)) << what;
    EXPECT_TRUE(sameimage(imageof(down), truncated(-1, whole.v, 0, EXACT))) << what;
    EXPECT_TRUE(sameimage(imageof(away), truncated(-1, up.v, 0, EXACT))) << what;
    release(down);
    release(away);
    release(a);
  }
  // Every integer limb Base - 1: the carry runs through all chunks into a new leading limb.
  limbs nines(40, Base - 1);
  nines.push_back(1);
  vrstruct* a = makerecord(1, 40, nines);
  vrstruct* away = intpartup(a);
  EXPECT_EQ(imageof(away), (recordimage{1, 41, EXACT, MEMORY, {1}}));
  release(away);
  release(a);
}

TEST(ConversionsDeathTest, NullRecord) {
  EXPECT_DEATH(asdouble(nullptr), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(intpart(nullptr), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(intpartup(nullptr), "Assertion failed at vrstruct line [0-9]+: a");
}
