// Working and guard precisions of the pi routines.
#include "program/guardprecision.h"

#include "config/radix.h"

#include <gtest/gtest.h>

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

} // namespace
