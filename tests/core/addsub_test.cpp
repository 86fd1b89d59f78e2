// Addition and subtraction of records: the cases that decide the shape of a result, sharing of
// operands, the locations of provisional and final results, and a randomised cross-check against
// GMP at default block sizes and at block sizes of a few words (bit-identical results).
#include "core/addsub.h"
#include "recordtesting.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace vastreal_internal;

namespace {

const std::vector<std::pair<std::string, std::string>> SMALLBLOCKS = {
    {"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "512"}};

using limbs = std::vector<uint64_t>;

struct operand {
  int32_t sign = 0, exp = 0;
  limbs v;
  uint32_t prec = EXACT;
  vrstruct* make() const { return makerecord(sign, exp, v, prec); }
};

// The exact a + b (or a - b) cut off (towards zero) at the higher of the operands' last
// meaningful positions exp - prec, normalised; computed with GMP in units of Base^cut.
recordimage expectedresult(vrstruct* a, vrstruct* b, bool subtract) {
  const recordimage zero;
  int64_t lowest = INT64_MAX, cut = INT64_MIN;
  for (vrstruct* x : {a, b}) {
    if (x->sign == 0) continue;
    lowest = std::min(lowest, int64_t(x->exp) - int64_t(x->size));
    if (x->prec != EXACT) cut = std::max(cut, int64_t(x->exp) - int64_t(x->prec));
  }
  if (lowest == INT64_MAX) return zero;
  const int64_t unit = std::max(lowest, cut);
  gmpint x, y, scale;
  if (a->sign != 0) scaledvalue(x.v, a, lowest);
  if (b->sign != 0) scaledvalue(y.v, b, lowest);
  if (subtract)
    mpz_sub(x.v, x.v, y.v);
  else
    mpz_add(x.v, x.v, y.v);
  mpz_ui_pow_ui(scale.v, Base, static_cast<unsigned long>(unit - lowest));
  mpz_tdiv_q(x.v, x.v, scale.v);
  if (mpz_sgn(x.v) == 0) return zero;
  recordimage r;
  r.sign = mpz_sgn(x.v);
  r.limbs = mpztolimbs(x.v);
  r.exp = int32_t(unit + int64_t(r.limbs.size()));
  r.prec = cut == INT64_MIN ? EXACT : uint32_t(int64_t(r.exp) - cut);
  while (r.limbs.back() == 0) r.limbs.pop_back();
  return r;
}

std::string firstdifference(const recordimage& got, const recordimage& want) {
  std::ostringstream s;
  s << "got " << got << "\n  expected " << want;
  const size_t n = std::min(got.limbs.size(), want.limbs.size());
  for (size_t i = 0; i < n; ++i)
    if (got.limbs[i] != want.limbs[i]) {
      s << "\n  first differing limb " << i << ": got " << got.limbs[i] << ", expected "
        << want.limbs[i];
      break;
    }
  return s.str();
}

std::string describe(const operand& x) {
  std::ostringstream s;
  s << "sign " << x.sign << " exp " << x.exp << " size " << x.v.size() << " prec " << x.prec;
  return s.str();
}

struct testcase {
  operand a, b;
  bool same = false; // b is a itself
  bool subtract = false;
};

// Runs one case: checks the result against GMP and the invariants, and that the operands are
// unchanged (a returned operand carries one more linkcount). Returns the result's image with
// the location left out, for comparison across settings.
recordimage runcase(const testcase& t, size_t index) {
  vrstruct* a = t.a.make();
  vrstruct* b = t.same ? a : t.b.make();
  const recordimage abefore = imageof(a), bbefore = imageof(b);
  const std::string what = "seed " + std::to_string(testseed()) + " case " + std::to_string(index) +
                           " (" + describe(t.a) + (t.subtract ? ") - (" : ") + (") +
                           (t.same ? "the same record" : describe(t.b)) + ")";

  vrstruct* r = addsub(a, b, t.subtract);
  EXPECT_FALSE(workspaceused) << what;
  EXPECT_TRUE(isnormalised(r)) << what;
  if (r == a || r == b) {
    // Only x + 0, x - 0 and 0 + x hand an operand back.
    const bool allowed = (r == a && b->sign == 0) || (r == b && a->sign == 0 && !t.subtract);
    EXPECT_TRUE(allowed) << what << ": an operand returned";
    EXPECT_EQ(r->linkcount, 2) << what;
  } else {
    EXPECT_EQ(r->linkcount, 1) << what;
    EXPECT_EQ(a->linkcount, 1) << what;
    EXPECT_EQ(b->linkcount, 1) << what;
  }
  EXPECT_EQ(imageof(a), abefore) << what << ": first operand changed";
  EXPECT_EQ(imageof(b), bbefore) << what << ": second operand changed";

  recordimage got = imageof(r);
  got.location = MEMORY;
  const recordimage want = expectedresult(a, b, t.subtract);
  EXPECT_TRUE(got == want) << what << "\n  " << firstdifference(got, want);
  release(r);
  release(a);
  if (!t.same) release(b);
  return got;
}

// Random limbs with a non-zero first and last limb, often with runs of 0 and Base - 1 so that
// carries and borrows travel far.
limbs randomlimbs(std::mt19937_64& random, uint32_t n) {
  limbs v(n);
  const int mode = int(random() % 3);
  for (uint64_t& x : v) {
    if (mode == 0 || random() % 4 == 0)
      x = random() % Base;
    else
      x = mode == 1 ? Base - 1 : 0;
  }
  v.front() = v.front() == 0 ? 1 + random() % (Base - 1) : v.front();
  v.back() = v.back() == 0 ? 1 + random() % (Base - 1) : v.back();
  return v;
}

uint32_t randomsize(std::mt19937_64& random, uint32_t large) {
  const uint64_t r = random() % 100;
  if (r < 55) return 1 + uint32_t(random() % 12);
  if (r < 88) return 1 + uint32_t(random() % 150);
  return 150 + uint32_t(random() % large);
}

uint32_t randomprec(std::mt19937_64& random, size_t size) {
  if (random() % 3 == 0) return EXACT;
  return uint32_t(size + random() % (size + 3));
}

operand randomoperand(std::mt19937_64& random, uint32_t size, int32_t exp) {
  operand x;
  x.sign = random() % 2 ? 1 : -1;
  x.exp = exp;
  x.v = randomlimbs(random, size);
  x.prec = randomprec(random, size);
  return x;
}

// Random signs, exponents, sizes (up to 150 + large limbs) and precisions; some second
// operands share a leading part with the first, for cancellation, some are equal to it, and
// some are zero or the first operand itself.
std::vector<testcase> randomcases(std::mt19937_64& random, size_t count, uint32_t large) {
  std::vector<testcase> cases(count);
  for (testcase& t : cases) {
    t.subtract = random() % 2;
    t.a = randomoperand(random, randomsize(random, large), int32_t(random() % 101) - 50);
    const uint64_t kind = random() % 100;
    if (kind < 5) {
      t.same = true;
    } else if (kind < 9) {
      t.b = operand{}; // zero
    } else if (kind < 12) {
      t.b = t.a;
      t.a = operand{};
    } else if (kind < 35) {
      // A common leading part, then (sometimes) a different continuation.
      t.b = t.a;
      t.b.sign = random() % 2 ? 1 : -1;
      const size_t keep = 1 + random() % t.a.v.size();
      t.b.v.resize(keep);
      if (random() % 4 != 0) {
        const limbs more = randomlimbs(random, randomsize(random, large));
        t.b.v.insert(t.b.v.end(), more.begin(), more.end());
      }
      while (t.b.v.back() == 0) t.b.v.pop_back();
      t.b.prec = randomprec(random, t.b.v.size());
    } else {
      const uint32_t size = randomsize(random, large);
      const uint64_t spread = random() % 10;
      int32_t delta = 0;
      if (spread < 2)
        delta = 0;
      else if (spread < 8)
        delta =
            int32_t(random() % (2 * (t.a.v.size() + size) + 5)) - int32_t(t.a.v.size() + size + 2);
      else
        delta = int32_t(random() % 8001) - 4000;
      t.b = randomoperand(random, size, t.a.exp + delta);
    }
  }
  return cases;
}

std::vector<recordimage> runcases(const std::vector<testcase>& cases) {
  std::vector<recordimage> results;
  for (size_t i = 0; i < cases.size(); ++i) results.push_back(runcase(cases[i], i));
  EXPECT_TRUE(scratchfiles().empty());
  return results;
}

} // namespace

TEST(Addsub, EdgeCases) {
  const uint64_t M = Base - 1;
  struct row {
    const char* what;
    operand a, b;
    bool subtract;
    recordimage expected;
  };
  const row rows[] = {
      {"1 + Base^-3, exact", {1, 1, {1}}, {1, -2, {1}}, false, {1, 1, EXACT, MEMORY, {1, 0, 0, 1}}},
      {"1 + Base^-3, the first with prec 2",
       {1, 1, {1}, 2},
       {1, -2, {1}},
       false,
       {1, 1, 2, MEMORY, {1}}},
      {"an addend below the other's precision",
       {1, 1, {1}, 2},
       {1, -4, {1}},
       false,
       {1, 1, 2, MEMORY, {1}}},
      {"a subtrahend below the other's precision",
       {1, 1, {1}, 2},
       {1, -4, {1}},
       true,
       {1, 0, 1, MEMORY, {M}}},
      {"1 - Base^-5, exact", {1, 1, {1}}, {1, -4, {1}}, true, {1, 0, EXACT, MEMORY, limbs(5, M)}},
      {"cancellation of every meaningful limb",
       {1, 1, {1, 2}, 2},
       {1, 1, {1, 2, 0, 7}, 4},
       true,
       {}},
      {"cancellation to exactly zero", {-1, 3, {4, 5}, 9}, {1, 3, {4, 5}, 2}, false, {}},
      {"(Base^2 - 1) + 1, exact", {1, 2, {M, M}}, {1, 1, {1}}, false, {1, 3, EXACT, MEMORY, {1}}},
      {"a carry out of the top raises prec",
       {1, 1, {M}, 1},
       {1, 1, {1}, 1},
       false,
       {1, 2, 2, MEMORY, {1}}},
      {"leading cancellation lowers exp and prec",
       {1, 1, {1, 0, 5}, 4},
       {1, 1, {1}},
       true,
       {1, -1, 2, MEMORY, {5}}},
      {"a subtrahend reaching below the precision lends a borrow",
       {1, 1, {1}, 3},
       {1, -1, {1, 1}},
       true,
       {1, 0, 2, MEMORY, {M, M - 1}}},
      {"1 - 2", {1, 1, {1}}, {1, 1, {2}}, true, {-1, 1, EXACT, MEMORY, {1}}},
      {"-1 - 1", {-1, 1, {1}}, {1, 1, {1}}, true, {-1, 1, EXACT, MEMORY, {2}}},
      {"1 + -3", {1, 1, {1}}, {-1, 1, {3}}, false, {-1, 1, EXACT, MEMORY, {2}}},
      {"big's tail copied",
       {1, 1, {1, 2, 3}},
       {1, 0, {1}},
       false,
       {1, 1, EXACT, MEMORY, {1, 3, 3}}},
      {"small's tail copied",
       {1, 1, {1}},
       {1, 0, {1, 2, 3}},
       false,
       {1, 1, EXACT, MEMORY, {1, 1, 2, 3}}},
      {"small's tail negated",
       {1, 1, {1}},
       {1, 0, {1, 2, 3}},
       true,
       {1, 0, EXACT, MEMORY, {M - 1, M - 2, Base - 3}}},
      {"equal exponents keep the first as big",
       {1, 1, {2, 5}, 2},
       {1, 1, {3}},
       false,
       {1, 1, 2, MEMORY, {5, 5}}},
  };
  for (const row& r : rows) {
    vrstruct* a = r.a.make();
    vrstruct* b = r.b.make();
    vrstruct* c = addsub(a, b, r.subtract);
    EXPECT_TRUE(isnormalised(c)) << r.what;
    EXPECT_EQ(imageof(c), r.expected) << r.what;
    EXPECT_EQ(imageof(c), expectedresult(a, b, r.subtract)) << r.what << " (GMP)";
    release(c);
    release(a);
    release(b);
  }
}

// Found in review: the sign of a sum of magnitudes is the common effective sign, not the sign
// stored in the operand with the higher exponent: 1 - (-Base) = Base + 1.
TEST(Addsub, SubtractingANegativeOperandWithTheHigherExponentGivesAPositiveSum) {
  vrstruct* a = makerecord(1, 1, {1});
  vrstruct* b = makerecord(-1, 2, {1});
  vrstruct* c = addsub(a, b, true);
  EXPECT_EQ(imageof(c), (recordimage{1, 2, EXACT, MEMORY, {1, 1}}));
  release(c);
  c = addsub(b, a, true); // -Base - 1
  EXPECT_EQ(imageof(c), (recordimage{-1, 2, EXACT, MEMORY, {1, 1}}));
  release(c);
  release(a);
  release(b);
}

TEST(Addsub, OneRecordOnBothSides) {
  const uint64_t M = Base - 1;
  struct row {
    operand x;
    bool subtract;
    recordimage expected;
  };
  const row rows[] = {
      {{1, 1, {M}}, false, {1, 2, EXACT, MEMORY, {1, M - 1}}},
      {{1, 1, {M}, 1}, false, {1, 2, 2, MEMORY, {1, M - 1}}},
      {{-1, 0, {3, Base / 2}, 4}, false, {-1, 0, 4, MEMORY, {7}}},
      {{1, 1, {M}, 1}, true, {}},
  };
  for (const row& r : rows) {
    vrstruct* x = r.x.make();
    vrstruct* c = addsub(x, x, r.subtract);
    EXPECT_NE(c, x);
    EXPECT_EQ(c->linkcount, 1);
    EXPECT_EQ(x->linkcount, 1);
    EXPECT_TRUE(isnormalised(c));
    EXPECT_EQ(imageof(c), r.expected)
        << describe(r.x) << (r.subtract ? " minus" : " plus") << " itself";
    release(c);
    release(x);
  }
}

// x + 0, x - 0 and 0 + x hand x back with one more sharer; 0 - x is a new record, -x, in x's
// location. Operands are never modified.
TEST(Addsub, ZeroOperandsShareOrCopy) {
  restartsettings(SMALLBLOCKS);
  limbs twenty(20);
  for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = 1 + i;
  vrstruct* x = makerecord(1, 4, twenty, 30); // on disk
  vrstruct* z = zerorecord();
  ASSERT_EQ(x->location, DISK);
  const recordimage ximage = imageof(x), zimage = imageof(z);

  for (bool subtract : {false, true}) {
    vrstruct* c = addsub(x, z, subtract);
    EXPECT_EQ(c, x);
    EXPECT_EQ(x->linkcount, 2);
    release(c);
  }
  vrstruct* c = addsub(z, x, false);
  EXPECT_EQ(c, x);
  EXPECT_EQ(x->linkcount, 2);
  release(c);

  c = addsub(z, x, true);
  EXPECT_NE(c, x);
  EXPECT_EQ(c->linkcount, 1);
  EXPECT_EQ(x->linkcount, 1);
  recordimage negated = ximage;
  negated.sign = -1;
  EXPECT_EQ(imageof(c), negated);
  release(c);

  c = addsub(z, z, true);
  EXPECT_TRUE(isnormalised(c));
  EXPECT_EQ(c->sign, 0);
  release(c);

  EXPECT_EQ(imageof(x), ximage);
  EXPECT_EQ(imageof(z), zimage);
  EXPECT_EQ(z->linkcount, 1);
  release(x);
  release(z);
  restartsettings();
}

// A provisional result of up to Maxblocksize limbs is built in memory (in the workspace above
// Memorytreshold), a longer one on disk; the final record's location follows its own size.
// Every store that goes to disk takes a new scratch-file number.
TEST(Addsub, ProvisionalAndFinalLocations) {
  restartsettings(SMALLBLOCKS); // Memorytreshold 8, Maxblocksize 64
  struct row {
    const char* what;
    uint32_t size;     // of both operands, on disk when above 8
    uint32_t agreeing; // leading limbs the two share; the difference keeps size - agreeing
    int32_t newfiles;  // scratch files taken by the operation
    int32_t location;  // of the result
  };
  const row rows[] = {
      {"40 limbs cancel to 4: provisional and final in memory", 40, 36, 0, MEMORY},
      {"100 limbs cancel to 4: provisional on disk, final in memory", 100, 96, 1, MEMORY},
      {"100 limbs cancel to 30: provisional on disk, final on disk", 100, 70, 2, DISK},
      {"6 limbs, no cancellation: all in memory", 6, 0, 0, MEMORY},
  };
  std::mt19937_64 random(testseed());
  for (const row& r : rows) {
    // Non-zero limbs, and different last limbs, so that no trailing limb cancels.
    limbs x(r.size), y(r.size);
    for (uint64_t& v : x) v = 1 + random() % (Base - 1);
    for (uint64_t& v : y) v = 1 + random() % (Base - 1);
    std::copy(x.begin(), x.begin() + r.agreeing, y.begin());
    if (y.back() == x.back()) y.back() = x.back() == 1 ? 2 : 1;
    vrstruct* a = makerecord(1, 1, x);
    vrstruct* b = makerecord(1, 1, y);
    const int32_t before = scratchfilecounter;
    vrstruct* c = addsub(a, b, true);
    EXPECT_EQ(scratchfilecounter - before, r.newfiles) << r.what;
    EXPECT_EQ(c->location, r.location) << r.what;
    EXPECT_TRUE(isnormalised(c)) << r.what;
    recordimage got = imageof(c);
    got.location = MEMORY;
    EXPECT_EQ(got, expectedresult(a, b, true)) << r.what;
    release(c);
    release(a);
    release(b);
  }
  // Two short operands far apart: a 25-limb sum built in memory and then moved to disk.
  vrstruct* a = makerecord(1, 1, {1, 2, 3, 4, 5});
  vrstruct* b = makerecord(1, -19, {6, 7, 8, 9, 10});
  const int32_t before = scratchfilecounter;
  vrstruct* c = addsub(a, b, false);
  EXPECT_EQ(scratchfilecounter - before, 1);
  EXPECT_EQ(c->location, DISK);
  EXPECT_EQ(c->size, 25u);
  release(c);
  release(a);
  release(b);
  EXPECT_TRUE(scratchfiles().empty());
  restartsettings();
}

// addsub == the exact result cut off at the result precision (GMP), for random operands up to
// a few thousand limbs; at default sizes and with blocks of 4 words, a memory threshold of 8
// and a workspace of 64 words, where every chunked and disk path runs. The two settings give
// bit-identical results.
TEST(Addsub, MatchesGmpAndIsTheSameWithSmallBlocks) {
  std::mt19937_64 random(testseed());
  const std::vector<testcase> cases = randomcases(random, 400, 3000);
  const std::vector<recordimage> atdefault = runcases(cases);
  restartsettings(SMALLBLOCKS);
  const std::vector<recordimage> small = runcases(cases);
  restartsettings();
  ASSERT_EQ(atdefault.size(), small.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(atdefault[i], small[i]) << "case " << i << ": default and small blocks differ";
}

// The same check in other radices: 2 (Base = 2^63), 3 (Base above 2^63, so limb sums pass
// 2^64) and 36 (Base below 2^63); with small blocks and at default sizes (operands and results
// in memory, built on their arrays).
TEST(Addsub, MatchesGmpInOtherRadices) {
  for (bool small : {true, false}) {
    if (small) restartsettings(SMALLBLOCKS);
    for (int32_t radix : {2, 3, 36}) {
      selectbase(radix);
      std::mt19937_64 random(testseed() + uint64_t(radix));
      const std::vector<testcase> cases = randomcases(random, 120, 200);
      SCOPED_TRACE("radix " + std::to_string(radix) + (small ? ", small blocks" : ""));
      runcases(cases);
    }
    selectbase(10);
    restartsettings();
  }
}

TEST(AddsubDeathTest, NullOperandsStop) {
  vrstruct* x = makerecord(1, 1, {1});
  EXPECT_DEATH(addsub(nullptr, x, false), "Assertion failed at vrstruct line [0-9]+: a\n");
  EXPECT_DEATH(addsub(x, nullptr, true), "Assertion failed at vrstruct line [0-9]+: b\n");
  release(x);
}
