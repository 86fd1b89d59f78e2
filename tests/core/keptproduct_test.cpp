// Products from a kept transform of their shared factor: x^2 and then x z give multiply's records
// bit for bit on both engines, from the kept transform where it pays, else by multiply with x's
// transforms memoised (a folded square, then a product folded alike); short products are left to
// the caller; the same through the memo alone; a corrupted product from the kept transform or the
// memo stops at its check.
#include "core/keptproduct.h"

#include "config/settings.h"
#include "convolution/doubletransform.h"
#include "convolution/productcheck.h"
#include "core/multiply.h"
#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace vastreal_internal;

namespace {

struct keptcase {
  const char* name;
  bool doubles;             // the double-precision engine (where the processor has it)
  uint32_t xsize, xprec;    // x, squared first (keeping its transform)
  uint32_t zsize, zprec;    // then x z
  bool full;                // every limb Base - 1, the longest carries
  bool squareformed, zformed; // whether each product is formed here (not left to the caller)
};

const keptcase CASES[] = {
    // The Newton step's shapes: x^2 at its full length, x t shorter, within x's transform.
    {"DoublesSquareThenShorter", true, 256, 512, 250, 512, false, true, true},
    {"DoublesCarries", true, 256, 512, 240, 300, true, true, true},
    {"PrimesSquareThenShorter", false, 512, 1024, 500, 1024, false, true, true},
    {"PrimesCarries", false, 512, 1024, 400, 700, true, true, true},
    // x cut by its precision in both products.
    {"DoublesCutX", true, 400, 256, 250, 600, false, true, true},
    // z's precision cuts x to other limbs than the kept ones.
    {"OtherLimbsOfX", true, 256, 512, 250, 200, false, true, true},
    // A square whose batch is folded shorter, then a product folded to the same length (from
    // the memo) and one folded otherwise.
    {"FoldedSquare", true, 300, 600, 300, 600, false, true, true},
    {"FoldedSquareCarries", true, 300, 600, 300, 600, true, true, true},
    {"FoldedPrimes", false, 300, 600, 300, 600, true, true, true},
    {"FoldedOtherwise", true, 300, 600, 250, 600, false, true, true},
    // Products multiply forms exactly (limbproduct) or by schoolbook.
    {"Exact", true, 100, 200, 100, 200, false, true, true},
    {"Schoolbook", true, 50, 200, 300, 600, false, false, false},
};

class KeptProductTest : public testing::TestWithParam<keptcase> {
protected:
  void SetUp() override { usedoubletransforms = GetParam().doubles && processorhasfma(); }
  void TearDown() override { usedoubletransforms = processorhasfma(); }
};

vrstruct* operand(uint32_t size, uint32_t prec, bool full, std::mt19937_64& random) {
  return makerecord(1, 3, full ? limbs(size, Base - 1) : randomlimbs(random, size), prec);
}

} // namespace

// kept.times(x) == multiply(x, x) and kept.times(z) == multiply(x, z), field by field.
TEST_P(KeptProductTest, GivesTheLimbsOfMultiply) {
  const keptcase& c = GetParam();
  if (c.doubles && !processorhasfma()) GTEST_SKIP() << "no double-precision engine here";
  std::mt19937_64 random(testseed());
  vrstruct* x = operand(c.xsize, c.xprec, c.full, random);
  vrstruct* z = operand(c.zsize, c.zprec, c.full, random);
  keptproduct kept(x);

  vrstruct* square = kept.times(x, true);
  ASSERT_EQ(square != nullptr, c.squareformed);
  vrstruct* want = multiply(x, x);
  if (square) {
    EXPECT_TRUE(sameimage(imageof(square), imageof(want))) << "x^2";
  }
  release(square);
  release(want);

  vrstruct* product = kept.times(z, false);
  ASSERT_EQ(product != nullptr, c.zformed);
  want = multiply(x, z);
  if (product) {
    EXPECT_TRUE(sameimage(imageof(product), imageof(want))) << "x z";
  }
  release(product);
  release(want);

  // Through the memo alone: the same records, the short products left to the caller.
  keptproduct bymemo(x);
  const bool formed = x->size > SHORTMULTIPLYLIMIT && z->size > SHORTMULTIPLYLIMIT;
  for (vrstruct* y : {x, z}) {
    vrstruct* got = bymemo.timesbymemo(y, y == x);
    ASSERT_EQ(got != nullptr, formed);
    want = multiply(x, y);
    if (got) {
      EXPECT_TRUE(sameimage(imageof(got), imageof(want))) << (y == x ? "x^2" : "x z") << " by memo";
    }
    release(got);
    release(want);
  }
  release(z);
  release(x);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptProductTest, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A pointwise product corrupted on its way from the kept transform: the check stops the run, for
// the square and for the product with another factor.
TEST(KeptProductDeathTest, CorruptedProductStops) {
  ASSERT_EQ(Productcheck, 1u);
  std::mt19937_64 random(testseed());
  vrstruct* x = operand(256, 512, false, random);
  vrstruct* z = operand(250, 512, false, random);
  EXPECT_DEATH(
      {
        keptproduct kept(x);
        armproductfault(7);
        kept.times(x, true);
      },
      "product check failed");
  EXPECT_DEATH(
      {
        keptproduct kept(x);
        release(kept.times(x, true));
        armproductfault(7);
        kept.times(z, false);
      },
      "product check failed");
  // From the memo of a folded square's transforms.
  vrstruct* w = operand(300, 600, false, random);
  EXPECT_DEATH(
      {
        keptproduct kept(w);
        release(kept.times(w, true));
        armproductfault(7);
        kept.times(w, false);
      },
      "product check failed");
  release(w);
  release(z);
  release(x);
}
