// Transform and schoolbook multiplication of records, against GMP products of the limbs that take
// part: in memory with the default settings and on disk with a threshold of 8 limbs, blocks of 4
// and a workspace of 32 words, so that chunk borders, disk transforms and disk results all run.
#include "core/multiply.h"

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

using operation = vrstruct* (*)(vrstruct*, vrstruct*);

// a * b against GMP: the exact product of a's first min(size, p) limbs and b's first
// min(size, p) limbs (all of b when wholeb, as the schoolbook product takes it), cut to p limbs.
// The transform product (guarded) forms no columns below its two guard limbs; the carry they
// would send up can be missing from the last limb, which may then be one lower.
void checkproduct(operation op, vrstruct* a, vrstruct* b, bool wholeb, bool guarded,
                  const std::string& what) {
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t ua = std::min(a->size, p);
  const uint32_t ub = wholeb ? b->size : std::min(b->size, p);
  gmpint x, y;
  leadinglimbs(x.v, a, ua);
  leadinglimbs(y.v, b, ub);
  mpz_mul(x.v, x.v, y.v);
  const int32_t sign = a->sign * b->sign;
  const int64_t offset = int64_t{a->exp} - ua + int64_t{b->exp} - ub;
  const recordimage want = truncated(sign, x.v, offset, p);

  vrstruct* r = op(a, b);
  const recordimage got = imageof(r);
  EXPECT_TRUE(isnormalised(r)) << what;
  EXPECT_EQ(r->linkcount, 1) << what;
  if (guarded && !(got == want)) {
    // One unit less in the last of the leading p limbs.
    const int64_t dropped = std::max<int64_t>(int64_t(mpztolimbs(x.v).size()) - p, 0);
    gmpint scale;
    mpz_ui_pow_ui(scale.v, Base, static_cast<unsigned long>(dropped));
    mpz_fdiv_q(x.v, x.v, scale.v);
    mpz_sub_ui(x.v, x.v, 1);
    EXPECT_TRUE(sameimage(got, truncated(sign, x.v, offset + dropped, p)))
        << what << "\n  nor the exact product: " << want;
  } else {
    EXPECT_TRUE(sameimage(got, want)) << what;
  }
  EXPECT_FALSE(workspaceused) << what;
  release(r);
}

struct productcase {
  uint32_t asize, bsize;
  uint32_t aprec, bprec; // EXACT, or a precision not below the size
};

std::string describe(const productcase& c, uint64_t seed) {
  return "sizes " + std::to_string(c.asize) + " x " + std::to_string(c.bsize) + ", precisions " +
         std::to_string(c.aprec) + " and " + std::to_string(c.bprec) + ", seed " +
         std::to_string(seed);
}

// Runs each case twice: with random limbs, whose products the guard limbs always get right, and
// with every limb Base - 1 (the longest carries, where a missing carry shows).
void runcases(operation op, const std::vector<productcase>& cases, bool wholeb, bool guarded) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (const productcase& c : cases) {
    for (bool full : {false, true}) {
      limbs av = full ? limbs(c.asize, Base - 1) : randomlimbs(random, c.asize);
      limbs bv = full ? limbs(c.bsize, Base - 1) : randomlimbs(random, c.bsize);
      vrstruct* a = makerecord(1, 3, av, c.aprec);
      vrstruct* b = makerecord(-1, -2, bv, c.bprec);
      checkproduct(op, a, b, wholeb, guarded && full,
                   describe(c, seed) + (full ? ", all limbs Base - 1" : ""));
      release(a);
      release(b);
    }
  }
}

class MultiplyOnDisk : public smallsettings {};

// Short products: b of 1, 2, 50 limbs; a across chunk borders; exact and cut precisions,
// including a precision below the short operand's length.
const std::vector<productcase> SHORTCASES = {
    {1, 1, EXACT, EXACT},   {7, 2, EXACT, EXACT},    {2, 2, EXACT, EXACT}, {9, 2, 9, 5},
    {50, 50, EXACT, EXACT}, {120, 50, EXACT, EXACT}, {120, 50, 130, 60},   {120, 50, 120, 1},
    {33, 50, 40, EXACT},    {300, 13, EXACT, 200},   {300, 50, 300, 50},   {17, 17, 17, 17},
};

// Long products: both above 50 limbs, transform lengths 2^k and 3*2^k, cut precisions.
const std::vector<productcase> LONGCASES = {
    {51, 51, EXACT, EXACT}, {51, 51, 60, 51},     {64, 64, EXACT, EXACT}, {96, 200, EXACT, EXACT},
    {300, 51, EXACT, 100},  {257, 255, 257, 255}, {200, 200, 120, EXACT}, {101, 100, 101, 100},
};

} // namespace

TEST(Transformlength, RoundsUpToTwoOrThreeTimesAPowerOfTwo) {
  const uint32_t expected[] = {0, 1, 2, 3, 4, 6, 6, 8, 8, 12};
  for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(transformlength(n), expected[n]) << "n = " << n;
  EXPECT_EQ(transformlength((1u << 21) + 1), 3u << 20);
  EXPECT_EQ(transformlength(1u << 31), 1u << 31);
  EXPECT_EQ(transformlength((1u << 31) + 1), 3u << 30);
  EXPECT_EQ(transformlength(3u << 30), 3u << 30);
}

TEST(Shortmultiply, MatchesGmpInMemory) {
  runcases(shortmultiply, SHORTCASES, true, false);
}

TEST_F(MultiplyOnDisk, ShortmultiplyMatchesGmp) {
  runcases(shortmultiply, SHORTCASES, true, false);
}

TEST(Multiply, MatchesGmpInMemory) {
  runcases(multiply, LONGCASES, false, true);
}

TEST_F(MultiplyOnDisk, MultiplyMatchesGmp) {
  runcases(multiply, LONGCASES, false, true);
}

// The exact product of multiply's short range, by columns or, from about 128 limbs (or a shorter
// operand of about 32 limbs against a long one), by transforms with every column formed: exact
// either way, all limbs Base - 1 included (no missing carry is tolerated).
TEST(Exactproduct, MatchesGmpByColumnsAndByTransforms) {
  const operation exact = [](vrstruct* a, vrstruct* b) {
    const uint32_t p = std::min(a->prec, b->prec);
    const uint32_t rsize =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a->size} + b->size, p));
    return exactproduct(a, b, std::min(a->size, p), std::min(b->size, p), rsize, p);
  };
  const std::vector<productcase> cases = {
      {100, 100, 100, 100},     {100, 100, EXACT, EXACT}, {128, 128, 128, 128},
      {150, 150, EXACT, EXACT}, {160, 150, 160, 160},     {1000, 48, 1000, 48},
      {1000, 40, EXACT, 40},    {600, 23, EXACT, EXACT},
  };
  runcases(exact, cases, false, false);
  // Squares: one record on both sides.
  std::mt19937_64 random(testseed());
  for (uint32_t n : {100u, 150u}) {
    for (bool full : {false, true}) {
      for (uint32_t prec : {EXACT, n}) {
        vrstruct* a = makerecord(1, 1, full ? limbs(n, Base - 1) : randomlimbs(random, n), prec);
        checkproduct(exact, a, a, false, false,
                     "square of " + std::to_string(n) + " limbs" + (full ? " Base - 1" : "") +
                         (prec == EXACT ? "" : ", cut"));
        release(a);
      }
    }
  }
}

// A cut product by transforms is exactly its leading h = rsize + 2 columns carried: with P the
// exact product of the limbs that take part, c = (its columns) - h and L the value of the
// columns below c, the kept limbs are those of floor(P / Base^c) - floor(L / Base^c), cut to the
// precision. A shorter way of forming these products has to give the same limbs. Cases: random
// limbs; every limb Base - 1 (the largest carry dropped); and Base - 1 times 1 0 .. 0 1, whose
// dropped columns make L / Base^c a fraction just below an integer.
TEST(Multiply, CutProductCarriesOnlyItsLeadingColumns) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  struct cutcase {
    uint32_t asize, bsize, prec;
    int kind; // 0 random, 1 all Base - 1, 2 Base - 1 times 1 0 .. 0 1
  };
  const std::vector<cutcase> cases = {
      {300, 300, 300, 0}, {400, 300, 300, 0}, {527, 369, 527, 0}, {1000, 600, 700, 0},
      {300, 300, 300, 1}, {527, 369, 527, 1}, {1000, 600, 700, 1}, {300, 300, 300, 2},
      {600, 400, 500, 2},
  };
  for (const cutcase& c : cases) {
    const auto operand = [&](uint32_t n, bool second) {
      if (c.kind == 0) return randomlimbs(random, n);
      limbs v(n, Base - 1);
      if (c.kind == 2 && second) {
        std::fill(v.begin(), v.end(), 0);
        v.front() = v.back() = 1;
      }
      return v;
    };
    vrstruct* a = makerecord(1, 2, operand(c.asize, false), c.prec);
    vrstruct* b = makerecord(-1, -1, operand(c.bsize, true), c.prec);
    const std::string what = "sizes " + std::to_string(c.asize) + " x " + std::to_string(c.bsize) +
                             ", precision " + std::to_string(c.prec) + ", kind " +
                             std::to_string(c.kind) + ", seed " + std::to_string(seed);
    vrstruct* r = multiply(a, b);
    EXPECT_TRUE(sameimage(imageof(r), cutproduct(a, b))) << what;
    release(r);
    release(a);
    release(b);
  }
}

// Both operands of 10^5 limbs, then a cut product: on disk by the default threshold, transformed
// in the workspace.
TEST(Multiply, LongOperandsMatchGmp) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (productcase c :
       {productcase{100000, 100000, EXACT, EXACT}, productcase{20000, 15001, 30000, EXACT}}) {
    vrstruct* a = makerecord(1, 0, randomlimbs(random, c.asize), c.aprec);
    vrstruct* b = makerecord(1, 5, randomlimbs(random, c.bsize), c.bprec);
    checkproduct(multiply, a, b, false, false, describe(c, seed));
    release(a);
    release(b);
  }
}

// The same record on both sides: squaring by autoconvolution, and the schoolbook square.
TEST(Multiply, SquaresOneRecord) {
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (uint32_t n : {51u, 200u, 3000u}) {
    vrstruct* a = makerecord(-1, 1, randomlimbs(random, n));
    checkproduct(multiply, a, a, false, false, "square of " + std::to_string(n) + " limbs");
    release(a);
  }
  for (uint32_t n : {1u, 30u, 50u}) {
    vrstruct* a = makerecord(1, 1, randomlimbs(random, n), n + 3);
    checkproduct(shortmultiply, a, a, true, false,
                 "short square of " + std::to_string(n) + " limbs");
    release(a);
  }
}

TEST_F(MultiplyOnDisk, SquaresOneRecord) {
  vrstruct* a = makerecord(1, 1, limbs(150, Base - 1));
  checkproduct(multiply, a, a, false, true, "square of 150 limbs Base - 1");
  release(a);
}

// Truncation keeps the leading limbs and drops the zeros the cut leaves: (Base + 1) times
// (2 Base - 1) is 2 Base^2 + Base - 1, limbs 2, 0, Base - 1; cut to 2 limbs only the 2 remains.
TEST(Shortmultiply, CutLeavesNoTrailingZeros) {
  vrstruct* a = makerecord(1, 2, {1, 1});
  vrstruct* exact = makerecord(1, 2, {1, Base - 1});
  vrstruct* cut = makerecord(1, 2, {1, Base - 1}, 2);
  vrstruct* r = shortmultiply(a, exact);
  EXPECT_EQ(imageof(r), (recordimage{1, 3, EXACT, MEMORY, {2, 0, Base - 1}}));
  release(r);
  r = shortmultiply(a, cut);
  EXPECT_EQ(imageof(r), (recordimage{1, 3, 2, MEMORY, {2}}));
  release(r);
  release(a);
  release(exact);
  release(cut);
}

// A zero operand gives the zero record whatever the other's length.
TEST_F(MultiplyOnDisk, ZeroOperandGivesZero) {
  std::mt19937_64 random(testseed());
  vrstruct* zero = zerorecord();
  vrstruct* longer = makerecord(1, 1, randomlimbs(random, 1000));
  for (operation op : {multiply, shortmultiply}) {
    for (auto [a, b] : {std::pair{zero, longer}, std::pair{longer, zero}, std::pair{zero, zero}}) {
      vrstruct* r = op(a, b);
      EXPECT_EQ(imageof(r), (recordimage{0, 0, EXACT, MEMORY, {}}));
      EXPECT_EQ(r->linkcount, 1);
      release(r);
    }
  }
  release(zero);
  release(longer);
}

TEST(MultiplyDeathTest, NullOperands) {
  vrstruct* one = makerecord(1, 1, {1});
  EXPECT_DEATH(multiply(nullptr, one), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(multiply(one, nullptr), "Assertion failed at vrstruct line [0-9]+: b");
  EXPECT_DEATH(shortmultiply(nullptr, one), "Assertion failed at vrstruct line [0-9]+: a");
  EXPECT_DEATH(shortmultiply(one, nullptr), "Assertion failed at vrstruct line [0-9]+: b");
  release(one);
}

// The schoolbook product keeps the short operand in fixed arrays of 50 limbs.
TEST(MultiplyDeathTest, ShortOperandAboveTheLimit) {
  vrstruct* a = makerecord(1, 1, limbs(60, 1));
  vrstruct* b = makerecord(1, 1, limbs(51, 1));
  EXPECT_DEATH(shortmultiply(a, b),
               "Assertion failed at vrstruct line [0-9]+: b->size <= SHORTMULTIPLYLIMIT");
  release(a);
  release(b);
}
