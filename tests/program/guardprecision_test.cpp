// Working and guard precisions of the pi routines.
#include "program/guardprecision.h"

#include "config/radix.h"
#include "number/vastreal.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

namespace {

TEST(GuardPrecision, GuardDigitsAreFourLimbsInEveryRadix) {
  for (int32_t radix = 2; radix <= 36; ++radix) {
    selectbase(radix);
    EXPECT_EQ(guarddigits() / static_cast<uint32_t>(Basedigits), 4u) << "radix " << radix;
  }
  selectbase(10);
  EXPECT_EQ(guarddigits(), 86u);
}

// With 19 digits per limb: the limb count rounded down to 2^k, or to 3*2^k (at least 3).
TEST(GuardPrecision, ShapesInRadixTen) {
  selectbase(10);
  struct shapecase {
    uint32_t d;
    bool threeshape;
    uint32_t precision;
  };
  for (const shapecase& c :
       {shapecase{0, false, 0}, shapecase{18, false, 0}, shapecase{19, false, 19},
        shapecase{86, false, 76}, shapecase{172, false, 152}, shapecase{0, true, 0},
        shapecase{1, true, 57}, shapecase{86, true, 57}, shapecase{114, true, 114},
        shapecase{227, true, 114}, shapecase{228, true, 228}})
    EXPECT_EQ(guardprecision(c.d, c.threeshape), c.precision)
        << c.d << " digits, threeshape " << c.threeshape;
}

TEST(GuardPrecision, TransformShapeOfTheWordCount) {
  selectbase(10);
  EXPECT_FALSE(threeshaped(18));     // no whole limb
  EXPECT_FALSE(threeshaped(19 * 4)); // 4 words
  EXPECT_TRUE(threeshaped(19 * 5));  // 5 words round up to 6
  EXPECT_FALSE(threeshaped(1000));   // 52 words round up to 64
  EXPECT_TRUE(threeshaped(19 * 40)); // 40 words round up to 48
  EXPECT_EQ(workingdigits(1000, 2), 1038u);
}

// All whole limbs but the integer one.
TEST(GuardPrecision, FractionDigits) {
  selectbase(10);
  EXPECT_EQ(fractiondigits(1), 0u);
  EXPECT_EQ(fractiondigits(19), 0u);
  EXPECT_EQ(fractiondigits(20), 19u);
  EXPECT_EQ(fractiondigits(1000), 988u);
}


// Working precisions in 64 bits: near 2^32 digits they neither wrap nor land on EXACT.
TEST(GuardPrecision, WorkingDigitsNearTheLargestPrecision) {
  selectbase(10);
  EXPECT_EQ(maxprecision(), 4294967290u); // 226050910 limbs of 19 digits
  EXPECT_EQ(workingdigits(1000000000, 2), 1000000038u);
  EXPECT_EQ(workingdigits(4294967290u - 57, 3), 4294967290u);
  // A working precision of 2^31 - 1 digits would read as exact: the next count, same limbs.
  EXPECT_EQ(workingdigits(EXACT - 38, 2), EXACT + 1);
  EXPECT_EQ(largestdigits(2), 4294967290u - 66 * 19);
}

// The initial guesses' precisions: in 64 bits, capped at 2^32 - 1 digits.
TEST(GuardPrecision, GuessDigitsTable) {
  struct doubledcase {
    uint32_t guard;
    int32_t doublings;
    uint32_t digits;
  };
  for (const doubledcase& c : {doubledcase{86, 0, 86}, doubledcase{86, 25, 2885681152u},
                               doubledcase{86, 26, 4294967295u}, doubledcase{288, 24, 4294967295u},
                               doubledcase{1, 31, 2147483648u}, doubledcase{1, 40, 4294967295u},
                               doubledcase{0, 40, 0}})
    EXPECT_EQ(doubledguessdigits(c.guard, c.doublings), c.digits)
        << c.guard << " << " << c.doublings;
  struct seriescase {
    int64_t exponent;
    uint32_t digits;
  };
  for (const seriescase& c : {seriescase{-10, 20}, seriescase{-2147483647, 4294967294u},
                              seriescase{-2147483648, 4294967295u},
                              seriescase{-3000000000, 4294967295u}, seriescase{0, 0},
                              seriescase{5, 0}})
    EXPECT_EQ(seriesguessdigits(c.exponent), c.digits) << c.exponent;
}

} // namespace
