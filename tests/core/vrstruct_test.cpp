// Number records: construction, the zero record, compare, equaldigits, trailingzeros.
#include "core/vrstruct.h"
#include "recordtesting.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace vastreal_internal;

namespace {

// As the second limb of a record with exp 1 these give fractions: {1, HALF} is 1 + HALF / Base =
// 1.5, and {1, QUARTER} is 1.25.
const uint64_t HALF = 5000000000000000000ull;    // 0.5 in the default radix
const uint64_t QUARTER = 2500000000000000000ull; // 0.25
// With these settings a record of more than 8 limbs goes to disk and the helpers move words in
// chunks of 4, so a few dozen limbs already cross chunk borders.
const std::vector<std::pair<std::string, std::string>> SMALLBLOCKS = {
    {"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "512"}};

} // namespace

// The zero record owns no buffer at all, so the null data pointer is checked both before and after
// the resize.
TEST(Vrstruct, ZeroRecordIsExactAndSurvivesResizingToNothing) {
  vrstruct* z = zerorecord();
  EXPECT_EQ(z->size, 0u);
  EXPECT_EQ(z->location, MEMORY);
  EXPECT_EQ(z->data, nullptr);
  EXPECT_EQ(z->linkcount, 1);
  EXPECT_EQ(z->sign, 0);
  EXPECT_EQ(z->exp, 0);
  EXPECT_EQ(z->prec, EXACT);
  // The value is pinned because it is the largest int32_t: equaldigits returns a signed count and
  // must be able to return EXACT itself for two zeros.
  EXPECT_EQ(EXACT, 0x7FFFFFFFu);
  z->changelocation(AUTOMATIC, 0);
  EXPECT_EQ(z->location, MEMORY);
  EXPECT_EQ(z->data, nullptr);
  EXPECT_TRUE(isnormalised(z));
  delete z;
}

// The three ways to build a record: from loose fields, as a resized copy of another record, and by
// taking over an existing store. None of them normalises, so padding zeros stay visible in the
// image.
TEST(Vrstruct, ConstructorsSetTheFieldsAndKeepTheWords) {
  vrstruct* a = makerecord(-1, 3, {7, 8, 9}, 5);
  EXPECT_EQ(a->linkcount, 1);
  EXPECT_EQ(imageof(a), (recordimage{-1, 3, 5, MEMORY, {7, 8, 9}}));

  // A copy of the first two limbs, padded to four, on disk.
  a->linkcount = 4;
  // The source's linkcount was raised to 4 so that a copied count would show; the copy must start
  // at 1. Sign, exp and prec carry over unchanged although only two of the three limbs are taken.
  vrstruct* b = new vrstruct(*a, 2, DISK, 4);
  EXPECT_EQ(b->linkcount, 1);
  EXPECT_EQ(imageof(b), (recordimage{-1, 3, 5, DISK, {7, 8, 0, 0}}));

  // A record over a store taken from elsewhere.
  datastore store(2, nullptr, MEMORY, true);
  writewords(&store, 0, {4, 2});
  vrstruct c(std::move(store), 1, -2, EXACT);
  EXPECT_EQ(c.linkcount, 1);
  // The words moved into c, so the source store must be left empty; both objects are then
  // destroyed at the end of the scope.
  EXPECT_EQ(store.size, 0u);
  EXPECT_EQ(imageof(&c), (recordimage{1, -2, EXACT, MEMORY, {4, 2}}));
  // A plain delete ignores linkcount, which is still 4 here; release would only count it down to 3
  // and keep the record.
  delete a;
  delete b;
}

TEST(Vrstruct, CompareTable) {
  struct side {
    int32_t sign, exp;
    std::vector<uint64_t> limbs;
  };
  struct row {
    const char* what;
    side a, b;
    bool absolute;
    int32_t expected;
  };
  // In the last row Base - 1 is above 2^63 in the default radix, so a signed comparison of limbs
  // would take it for a negative number and put it below 1.
  const row rows[] = {
      {"0 < 1", {0, 0, {}}, {1, 1, {1}}, false, -1},
      {"0 > -1", {0, 0, {}}, {-1, 1, {1}}, false, 1},
      {"0 == 0", {0, 0, {}}, {0, 0, {}}, false, 0},
      {"1.5 > 1.25", {1, 1, {1, HALF}}, {1, 1, {1, QUARTER}}, false, 1},
      {"-1.5 < -1.25", {-1, 1, {1, HALF}}, {-1, 1, {1, QUARTER}}, false, -1},
      {"|-1.5| > |1.25|", {-1, 1, {1, HALF}}, {1, 1, {1, QUARTER}}, true, 1},
      {"-1.5 < 1.25", {-1, 1, {1, HALF}}, {1, 1, {1, QUARTER}}, false, -1},
      {"|0| < |-1|", {0, 0, {}}, {-1, 1, {1}}, true, -1},
      {"Base > 2 (exponents)", {1, 2, {1}}, {1, 1, {2}}, false, 1},
      {"-Base < -2 (exponents)", {-1, 2, {1}}, {-1, 1, {2}}, false, -1},
      {"1 < 1 + Base^-2 (longer)", {1, 1, {1}}, {1, 1, {1, 0, 1}}, false, -1},
      {"-1 > -1 - Base^-2 (longer)", {-1, 1, {1}}, {-1, 1, {1, 0, 1}}, false, 1},
      {"longer first", {1, 1, {1, 0, 1}}, {1, 1, {1}}, false, 1},
      {"equal values, different records", {1, 1, {3, 4}}, {1, 1, {3, 4}}, false, 0},
      {"limbs compared unsigned", {1, 1, {Base - 1}}, {1, 1, {1}}, false, 1},
  };
  for (const row& r : rows) {
    vrstruct* a = makerecord(r.a.sign, r.a.exp, r.a.limbs);
    vrstruct* b = makerecord(r.b.sign, r.b.exp, r.b.limbs);
    EXPECT_EQ(compare(a, b, r.absolute), r.expected) << r.what;
    // Swapping the operands must exactly negate the result, so each row also covers the mirrored
    // case, and equal rows stay 0.
    EXPECT_EQ(compare(b, a, r.absolute), -r.expected) << r.what << " (swapped)";
    delete a;
    delete b;
  }
}

TEST(Vrstruct, CompareOfARecordWithItselfReadsNoLimbs) {
  // A block left out would stop any read with "!gotdata"; the self-comparison must not read.
  vrstruct* a = makerecord(1, 1, {1, 2, 3});
  // The block stays out during both comparisons and is returned before the record is deleted.
  a->fetchblock(0, 1);
  EXPECT_EQ(compare(a, a, false), 0);
  EXPECT_EQ(compare(a, a, true), 0);
  a->dropblock();
  delete a;
}

// compare agrees with GMP on random records, across chunk borders and on disk.
TEST(Vrstruct, CompareMatchesGmpWithSmallBlocks) {
  // The settings must change before any record is built, since makerecord picks memory or disk by
  // the threshold in force at that moment.
  restartsettings(SMALLBLOCKS);
  std::mt19937_64 random(testseed());
  for (int round = 0; round < 300; ++round) {
    // b starts as a copy of a and is changed at one random place, or made longer or shorter.
    const uint32_t n = 1 + random() % 40;
    std::vector<uint64_t> x(n);
    for (uint64_t& v : x) v = random() % 3 == 0 ? Base - 1 : random() % Base;
    // Non-zero end limbs keep x in normalised form, whatever the loop above drew.
    x.front() = 1 + random() % (Base - 1);
    x.back() = 1 + random() % (Base - 1);
    std::vector<uint64_t> y = x;
    switch (random() % 3) {
    case 0:
      // The new limb is never 0, so changing the first or last place cannot break the normal form.
      y[random() % n] = 1 + random() % (Base - 1);
      break;
    case 1:
      y.push_back(1 + random() % (Base - 1));
      break;
    default:
      // A single limb is left alone, which gives equal limb lists. Otherwise the cut may expose
      // zeros; stripping them stops at the first limb at the latest, as that is non-zero.
      if (y.size() > 1) y.pop_back();
      while (y.back() == 0) y.pop_back();
    }
    const int32_t sa = random() % 2 ? 1 : -1, sb = random() % 2 ? 1 : -1;
    // With only three exponents, about a third of the rounds have equal ones, so that the limbs
    // get to decide the order.
    const int32_t ea = int32_t(random() % 3), eb = int32_t(random() % 3);
    const bool absolute = random() % 2;
    vrstruct* a = makerecord(sa, ea, x);
    vrstruct* b = makerecord(sb, eb, y);
    gmpint va, vb;
    // One common unit turns both values into integers in the same order as the records.
    // scaledvalue needs exp - size >= unit; the smallest case here is 0 - 41, well above -200.
    const int64_t unit = -200;
    scaledvalue(va.v, a, unit);
    scaledvalue(vb.v, b, unit);
    if (absolute) {
      mpz_abs(va.v, va.v);
      mpz_abs(vb.v, vb.v);
    }
    // mpz_cmp promises only the sign of its result, while compare is held to exactly -1, 0 or 1.
    const int32_t expected = mpz_cmp(va.v, vb.v) < 0 ? -1 : mpz_cmp(va.v, vb.v) > 0 ? 1 : 0;
    EXPECT_EQ(compare(a, b, absolute), expected)
        << "round " << round << " a: " << describe(imageof(a)) << " b: " << describe(imageof(b))
        << " absolute " << absolute;
    // Neither operand may keep a block out, even when the comparison ends in the middle of a
    // chunk.
    EXPECT_FALSE(a->gotdata || b->gotdata);
    delete a;
    delete b;
  }
  restartsettings();
}

TEST(Vrstruct, EqualdigitsTable) {
  struct side {
    int32_t sign, exp;
    std::vector<uint64_t> limbs;
    uint32_t prec;
  };
  struct row {
    const char* what;
    side a, b;
    int32_t expected;
  };
  // Missing limbs count as zeros up to the smaller precision. {1, 2} with precision 4 reads as 1,
  // 2, 0, 0 and differs from 1, 2, 0, 6 at position 3; with precision 3 the count stops at 3
  // because the precision ends there.
  const row rows[] = {
      {"different signs", {1, 1, {1}, 5}, {-1, 1, {1}, 5}, 0},
      {"both zero", {0, 0, {}, EXACT}, {0, 0, {}, EXACT}, 0x7FFFFFFF},
      {"zero and non-zero", {0, 0, {}, EXACT}, {1, 1, {1}, 5}, 0},
      {"different exponents", {1, 1, {1}, 5}, {1, 2, {1}, 5}, 0},
      {"equal records: the smaller precision", {1, 1, {1, 2}, 7}, {1, 1, {1, 2}, 4}, 4},
      {"first difference at 2", {1, 1, {1, 2, 3, 4}, 9}, {1, 1, {1, 2, 5}, 9}, 2},
      {"prefix, extra limb non-zero at 3", {1, 1, {1, 2}, 9}, {1, 1, {1, 2, 0, 6}, 9}, 3},
      {"prefix, extra limb beyond the shorter's precision",
       {1, 1, {1, 2}, 3},
       {1, 1, {1, 2, 0, 6}, 9},
       3},
      {"prefix, extra limb at the shorter's precision",
       {1, 1, {1, 2}, 4},
       {1, 1, {1, 2, 0, 6}, 9},
       3},
      {"prefix longer first", {1, 1, {1, 2, 0, 6}, 9}, {1, 1, {1, 2}, 9}, 3},
  };
  for (const row& r : rows) {
    vrstruct* a = makerecord(r.a.sign, r.a.exp, r.a.limbs, r.a.prec);
    vrstruct* b = makerecord(r.b.sign, r.b.exp, r.b.limbs, r.b.prec);
    EXPECT_EQ(equaldigits(a, b), r.expected) << r.what;
    // Unlike compare, the result does not depend on the order of the operands.
    EXPECT_EQ(equaldigits(b, a), r.expected) << r.what << " (swapped)";
    delete a;
    delete b;
  }
  vrstruct* a = makerecord(1, 1, {1, 2}, 6);
  // A record agrees with itself up to its precision 6, not just over its 2 stored limbs.
  EXPECT_EQ(equaldigits(a, a), 6);
  delete a;
}

// equaldigits = the first position below both precisions where the limbs, padded with zeros,
// differ (else the smaller precision), across chunk borders and on disk.
TEST(Vrstruct, EqualdigitsMatchesPaddedComparisonWithSmallBlocks) {
  restartsettings(SMALLBLOCKS);
  std::mt19937_64 random(testseed() + 1);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 1 + random() % 40;
    std::vector<uint64_t> x(n);
    // About a quarter of the limbs are 0, so that stored zeros often face the padding behind a
    // shorter operand.
    for (uint64_t& v : x) v = random() % 4 == 0 ? 0 : 1 + random() % (Base - 1);
    x.front() = 1 + random() % (Base - 1);
    x.back() = 1 + random() % (Base - 1);
    // y starts as a prefix of x, 1 to n limbs long. Half the time one limb is then overwritten,
    // and half the time the two swap roles, so either operand can be the longer one.
    std::vector<uint64_t> y(x.begin(), x.begin() + 1 + random() % n);
    if (random() % 2) y[random() % y.size()] = 1 + random() % (Base - 1);
    if (random() % 2) std::swap(x, y);
    while (x.back() == 0) x.pop_back();
    while (y.back() == 0) y.pop_back();
    // Taken after trailing zeros are stripped, each precision is 0 to 7 above its record's size.
    // This keeps size <= prec, yet one precision can still end inside the other's limbs.
    const uint32_t pa = uint32_t(x.size() + random() % 8), pb = uint32_t(y.size() + random() % 8);
    // Sign and exponent are the same for both, as any difference there would make the result 0
    // before a limb mattered.
    vrstruct* a = makerecord(1, 2, x, pa);
    vrstruct* b = makerecord(1, 2, y, pb);
    const uint32_t bound = std::min(pa, pb);
    uint32_t expected = 0;
    auto at = [](const std::vector<uint64_t>& v, uint32_t i) { return i < v.size() ? v[i] : 0; };
    while (expected < bound && at(x, expected) == at(y, expected)) ++expected;
    EXPECT_EQ(equaldigits(a, b), int32_t(expected))
        << "round " << round << " sizes " << x.size() << ", " << y.size() << " precisions " << pa
        << ", " << pb;
    EXPECT_FALSE(a->gotdata || b->gotdata);
    delete a;
    delete b;
  }
  restartsettings();
}

TEST(Vrstruct, TrailingzerosTable) {
  struct row {
    std::vector<uint64_t> limbs;
    // Only the first n limbs are looked at, and the zeros are counted backwards from there. For
    // {1, 0, 5, 0, 0}, n = 2 sees 1, 0 and gives 1, while n = 3 ends on the 5 and gives 0.
    uint32_t n;
    uint32_t expected;
  };
  const row rows[] = {
      {{}, ALLWORDS, 0},
      {{1, 2, 3}, ALLWORDS, 0},
      {{1, 0, 0}, ALLWORDS, 2},
      {{0, 0, 0}, ALLWORDS, 3},
      {{1, 0, 5, 0, 0}, 2, 1},
      {{1, 0, 5, 0, 0}, 3, 0},
      {{1, 0, 5, 0, 0}, 0, 0},
      // Across chunk borders of four limbs, a whole chunk of zeros included.
      {{1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0}, ALLWORDS, 7},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, ALLWORDS, 8},
      {{9, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 4},
  };
  for (const char* settings : {"default", "small blocks"}) {
    // The first pass runs with the settings in force; the second puts the rows of 9 and 14 limbs
    // on disk.
    if (settings[0] == 's') restartsettings(SMALLBLOCKS);
    for (const row& r : rows) {
      // makerecord takes the limbs as given, so unnormalised lists, even all zeros, can be tested.
      vrstruct* a = makerecord(1, 1, r.limbs);
      EXPECT_EQ(trailingzeros(a, r.n), r.expected)
          << settings << ": size " << r.limbs.size() << " n " << r.n;
      if (r.n == ALLWORDS) {
        // Leaving out n must mean the whole record.
        EXPECT_EQ(trailingzeros(a), r.expected);
      }
      EXPECT_FALSE(a->gotdata);
      delete a;
    }
  }
  restartsettings();
}

TEST(VrstructDeathTest, NullOperandsStop) {
  vrstruct* x = makerecord(1, 1, {1});
  // Each call dies in a child process, so x stays usable here. The newline after the operand's
  // name makes the pattern match the whole asserted expression, which shows which operand was
  // refused.
  EXPECT_DEATH(compare(nullptr, x, false), "Assertion failed at vrstruct line [0-9]+: a\n");
  EXPECT_DEATH(compare(x, nullptr, false), "Assertion failed at vrstruct line [0-9]+: b\n");
  EXPECT_DEATH(equaldigits(nullptr, x), "Assertion failed at vrstruct line [0-9]+: a\n");
  EXPECT_DEATH(equaldigits(x, nullptr), "Assertion failed at vrstruct line [0-9]+: b\n");
  EXPECT_DEATH(trailingzeros(nullptr), "Assertion failed at vrstruct line [0-9]+: a\n");
  delete x;
}
