// The combination step of binary splitting from shared transforms: t = a b + c d against the
// exact sum by GMP (equal where it fits the precision, otherwise within the two guard limbs),
// q = e a and r = c f bit for bit as multiply forms them, and the cases it leaves to the
// operators.
#include "core/multiplysum.h"

#include "core/multiply.h"
#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vastreal_internal;

namespace {

struct operandspec {
  uint32_t size;
  int32_t sign, exp;
};

struct sumcase {
  const char* name;
  operandspec a, b, c, d, e;
  uint32_t prec;
  bool full;            // every limb Base - 1, the longest carries
  operandspec f = {};   // size 0: no r = c f
};

// The cases below are written at an eighth of their lengths, exponents and precisions: the
// products of multiplysum start where limbproduct stops paying (limbproductpays).
constexpr uint32_t SCALE = 8;

uint32_t scaled(uint32_t prec) {
  return prec == EXACT ? EXACT : SCALE * prec;
}

vrstruct* makeoperand(const operandspec& s, uint32_t prec, bool full, std::mt19937_64& random) {
  const uint32_t size = SCALE * s.size;
  return makerecord(s.sign, static_cast<int32_t>(SCALE) * s.exp,
                    full ? limbs(size, Base - 1) : randomlimbs(random, size), scaled(prec));
}

// out = the value of the product of the first min(size, p) limbs of x and of y, p the lesser
// precision (x, y integers).
void leadingproduct(mpz_t out, vrstruct* x, vrstruct* y) {
  const uint32_t p = std::min(x->prec, y->prec);
  gmpint v, scale;
  mpz_set_si(out, x->sign * y->sign);
  for (vrstruct* r : {x, y}) {
    const uint32_t used = std::min(r->size, p);
    leadinglimbs(v.v, r, used);
    mpz_ui_pow_ui(scale.v, Base, static_cast<unsigned long>(r->exp - static_cast<int32_t>(used)));
    mpz_mul(v.v, v.v, scale.v);
    mpz_mul(out, out, v.v);
  }
}

// |x - y| < 2 Base^unit (unit >= 0).
bool within(const mpz_t x, const mpz_t y, int64_t unit) {
  gmpint difference, bound;
  mpz_sub(difference.v, x, y);
  mpz_abs(difference.v, difference.v);
  mpz_ui_pow_ui(bound.v, Base, static_cast<unsigned long>(unit));
  mpz_mul_ui(bound.v, bound.v, 2);
  return mpz_cmp(difference.v, bound.v) < 0;
}

void checksum(const sumcase& c, uint64_t seed) {
  const std::string what = std::string(c.name) + ", seed " + std::to_string(seed);
  std::mt19937_64 random(seed);
  vrstruct* a = makeoperand(c.a, c.prec, c.full, random);
  vrstruct* b = makeoperand(c.b, c.prec, c.full, random);
  vrstruct* x = makeoperand(c.c, c.prec, c.full, random);
  vrstruct* d = makeoperand(c.d, c.prec, c.full, random);
  vrstruct* e = makeoperand(c.e, c.prec, c.full, random);
  vrstruct* f = c.f.size > 0 ? makeoperand(c.f, c.prec, c.full, random) : nullptr;
  vrstruct* t = nullptr;
  vrstruct* q = nullptr;
  vrstruct* r = nullptr;
  ASSERT_TRUE(multiplysum(a, b, x, d, e, f, t, q, r)) << what;

  // q and r as multiply gives them.
  vrstruct* reference = multiply(e, a);
  EXPECT_TRUE(sameimage(imageof(q), imageof(reference))) << what << ", q";
  if (f) {
    vrstruct* product = multiply(x, f);
    EXPECT_TRUE(sameimage(imageof(r), imageof(product))) << what << ", r";
    release(product);
    release(f);
    release(r);
  } else {
    EXPECT_EQ(r, nullptr) << what;
  }

  // t against the exact sum of the products of the limbs within each product's precision (as
  // multiply takes them), all values integers (exp >= size in every case).
  EXPECT_TRUE(isnormalised(t)) << what << imageof(t);
  gmpint ab, cd, exact, got;
  leadingproduct(ab.v, a, b);
  leadingproduct(cd.v, x, d);
  mpz_add(exact.v, ab.v, cd.v);
  scaledvalue(got.v, t, 0);
  const uint64_t exactlimbs = mpz_sgn(exact.v) == 0 ? 0 : mpztolimbs(exact.v).size();
  if (exactlimbs <= scaled(c.prec)) {
    EXPECT_EQ(mpz_cmp(got.v, exact.v), 0) << what << ": not the exact sum\n  got  " << imageof(t);
  } else {
    EXPECT_TRUE(within(got.v, exact.v, int64_t{t->exp} - t->prec))
        << what << ": beyond the guard limbs\n  got  " << imageof(t);
  }
  EXPECT_FALSE(workspaceused) << what;
  for (vrstruct* r : {a, b, x, d, e, t, q, reference}) release(r);
}

// Operands as integers (exp >= size); b and d longer than a and c as in binary splitting.
const sumcase CASES[] = {
    {"same signs, equal exponent sums",
     {60, 1, 60},
     {70, 1, 70},
     {55, 1, 55},
     {75, 1, 75},
     {58, 1, 60},
     EXACT,
     false},
    {"carries through every limb",
     {60, 1, 60},
     {70, 1, 70},
     {55, 1, 55},
     {75, 1, 75},
     {58, 1, 60},
     EXACT,
     true},
    {"second product smaller, opposite sign",
     {148, 1, 175},
     {171, 1, 171},
     {69, 1, 69},
     {175, -1, 175},
     {144, 1, 171},
     2000,
     false},
    {"dominant product negative",
     {80, 1, 80},
     {90, -1, 90},
     {70, 1, 70},
     {85, 1, 85},
     {80, 1, 80},
     EXACT,
     false},
    {"cut to the precision",
     {300, 1, 300},
     {320, 1, 330},
     {150, 1, 150},
     {330, -1, 330},
     {290, 1, 300},
     200,
     false},
    {"cut, all limbs Base - 1",
     {300, 1, 300},
     {320, 1, 330},
     {150, 1, 150},
     {330, -1, 330},
     {290, 1, 300},
     200,
     true},
    {"second product below the columns formed",
     {200, 1, 200},
     {210, 1, 210},
     {60, 1, 60},
     {70, 1, 70},
     {200, 1, 200},
     100,
     false},
    {"second product the larger: q formed below the columns of its offset",
     {60, 1, 60},
     {70, 1, 70},
     {65, 1, 65},
     {75, 1, 75},
     {58, 1, 60},
     EXACT,
     true},
    {"q of another length",
     {100, 1, 100},
     {300, 1, 300},
     {100, 1, 100},
     {300, 1, 300},
     {51, 1, 51},
     EXACT,
     false},
    // r = c f as the splitting forms P beside T and Q: c is P1, f is P2.
    {"r beside q, exact",
     {60, 1, 60},
     {70, 1, 70},
     {55, 1, 55},
     {75, 1, 75},
     {58, 1, 60},
     EXACT,
     true,
     {56, 1, 56}},
    {"r beside q, cut to the precision",
     {300, 1, 300},
     {320, 1, 330},
     {150, 1, 150},
     {330, -1, 330},
     {290, 1, 300},
     200,
     false,
     {310, -1, 310}},
    {"r with a short f, formed apart",
     {100, 1, 100},
     {300, 1, 300},
     {100, 1, 100},
     {300, 1, 300},
     {100, 1, 100},
     EXACT,
     false,
     {4, 1, 4}},
    {"r much longer than t's operands",
     {60, 1, 60},
     {70, 1, 70},
     {55, 1, 55},
     {75, 1, 75},
     {58, 1, 60},
     EXACT,
     false,
     {900, 1, 900}},
};

} // namespace

TEST(Multiplysum, MatchesTheExactSum) {
  const uint64_t seed = testseed();
  for (const sumcase& c : CASES) checksum(c, seed);
}

// c d = -(a b) + a small remainder: the leading limbs cancel and leave the remainder.
TEST(Multiplysum, CancellationLeavesTheRemainder) {
  std::mt19937_64 random(testseed());
  const limbs av = randomlimbs(random, 560), bv = randomlimbs(random, 640);
  limbs dv = bv;
  dv.back() -= 1; // a (b - 1 in the last limb): the sum is a times one unit
  vrstruct* a = makerecord(1, 560, av);
  vrstruct* b = makerecord(1, 640, bv);
  vrstruct* c = makerecord(1, 560, av);
  vrstruct* d = makerecord(-1, 640, dv);
  vrstruct* t = nullptr;
  vrstruct* q = nullptr;
  ASSERT_TRUE(multiplysum(a, b, c, d, nullptr, t, q));
  EXPECT_EQ(q, nullptr);
  EXPECT_TRUE(isnormalised(t));
  EXPECT_TRUE(sameimage(imageof(t), imageof(a)));
  for (vrstruct* r : {a, b, c, d, t}) release(r);
}

// Equal exponent sums, the second product the larger and of the other sign: the sum takes the
// second's sign.
TEST(Multiplysum, LargerSecondProductGivesTheSign) {
  std::mt19937_64 random(testseed());
  limbs av = randomlimbs(random, 480), cv = randomlimbs(random, 480);
  av[0] = 1;
  cv[0] = Base - 1;
  vrstruct* a = makerecord(1, 480, av);
  vrstruct* b = makerecord(1, 560, randomlimbs(random, 560));
  vrstruct* c = makerecord(-1, 480, cv);
  vrstruct* d = makerecord(1, 560, randomlimbs(random, 560));
  vrstruct* t = nullptr;
  vrstruct* q = nullptr;
  ASSERT_TRUE(multiplysum(a, b, c, d, nullptr, t, q));
  EXPECT_TRUE(isnormalised(t));
  gmpint ab, cd, exact, got;
  leadingproduct(ab.v, a, b);
  leadingproduct(cd.v, c, d);
  mpz_add(exact.v, ab.v, cd.v);
  scaledvalue(got.v, t, 0);
  EXPECT_EQ(t->sign, -1);
  EXPECT_EQ(mpz_cmp(got.v, exact.v), 0) << imageof(t);
  for (vrstruct* r : {a, b, c, d, t}) release(r);
}

// The value of r: its image wherever its limbs lie.
recordimage valueof(vrstruct* r) {
  recordimage image = imageof(r);
  image.location = MEMORY;
  return image;
}

// The same record with its limbs in a scratch file.
vrstruct* copyondisk(vrstruct* x) {
  return makerecord(x->sign, x->exp, readwords(x), x->prec, DISK);
}

// With operands in scratch files (all of them, or a and c only, the operands t shares with q
// and r) the batch runs in pieces of the workspace: t, q and r are those of the batch in
// memory, bit for bit. Workspaces of 8192 and 6144 words hold no batch of t, q and r of these
// cases: there t alone where it fits, with q and r formed apart (some case with r does), in the
// smaller one with its first pass results in scratch files, else nothing. No scratch file is
// left and the workspace is free.
TEST(Multiplysum, OperandsOnDiskGiveTheLimbsOfTheBatchInMemory) {
  const uint64_t seed = testseed();
  bool talone = false;
  for (const char* workspace : {"", "65536", "49152"}) {
    for (const sumcase& c : CASES) {
      for (bool all : {true, false}) {
        const std::string what = std::string(c.name) +
                                 (all ? ", all on disk" : ", a and c on disk") +
                                 (*workspace ? ", workspace " : "") + workspace;
        restartsettings();
        std::mt19937_64 random(seed);
        vrstruct* memory[6] = {};
        memory[0] = makeoperand(c.a, c.prec, c.full, random);
        memory[1] = makeoperand(c.b, c.prec, c.full, random);
        memory[2] = makeoperand(c.c, c.prec, c.full, random);
        memory[3] = makeoperand(c.d, c.prec, c.full, random);
        memory[4] = makeoperand(c.e, c.prec, c.full, random);
        memory[5] = c.f.size > 0 ? makeoperand(c.f, c.prec, c.full, random) : nullptr;
        vrstruct* expected[3] = {};
        ASSERT_TRUE(multiplysum(memory[0], memory[1], memory[2], memory[3], memory[4], memory[5],
                                expected[0], expected[1], expected[2]))
            << what;
        if (*workspace) restartsettings({{"MAXBLOCKSIZE", workspace}});
        vrstruct* disk[6] = {};
        for (int k = 0; k < 6; ++k)
          if (memory[k]) disk[k] = all || k == 0 || k == 2 ? copyondisk(memory[k]) : memory[k];
        vrstruct* got[3] = {};
        const bool formed = multiplysum(disk[0], disk[1], disk[2], disk[3], disk[4], disk[5],
                                        got[0], got[1], got[2]);
        EXPECT_TRUE(formed || *workspace) << what;
        talone = talone || (formed && *workspace && memory[5]);
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(got[k] == nullptr, !formed || expected[k] == nullptr)
              << what << ", result " << k;
          if (got[k] && expected[k]) {
            EXPECT_TRUE(sameimage(imageof(got[k]), imageof(expected[k])))
                << what << ", result " << k << "\n  got      " << imageof(got[k])
                << "\n  expected " << imageof(expected[k]);
          }
        }
        EXPECT_FALSE(workspaceused) << what;
        for (int k = 0; k < 6; ++k) {
          if (disk[k] != memory[k]) release(disk[k]);
          release(memory[k]);
        }
        for (int k = 0; k < 3; ++k) {
          release(got[k]);
          release(expected[k]);
        }
        EXPECT_TRUE(scratchfiles().empty()) << what;
      }
    }
  }
  EXPECT_TRUE(talone);
  restartsettings();
}

// Short operands, products that limbproduct forms for less, and operands on disk or transforms
// beyond Memorytreshold whose batch the workspace does not hold are left to the operators:
// nothing is formed. A transform beyond Memorytreshold that the workspace holds is formed there,
// with the limbs of the batch in memory.
TEST(Multiplysum, LeavesOtherCasesToTheOperators) {
  std::mt19937_64 random(testseed());
  struct refusal {
    const char* name;
    uint32_t shortsize, longsize;
  };
  for (const refusal& r :
       {refusal{"a 50-limb operand", 50, 600}, refusal{"a product for limbproduct", 100, 140}}) {
    vrstruct* a = makerecord(1, 0, randomlimbs(random, r.shortsize));
    vrstruct* b = makerecord(1, 0, randomlimbs(random, r.longsize));
    vrstruct* t = nullptr;
    vrstruct* q = nullptr;
    EXPECT_FALSE(multiplysum(a, b, b, b, a, t, q)) << r.name;
    EXPECT_EQ(t, nullptr) << r.name;
    EXPECT_EQ(q, nullptr) << r.name;
    release(a);
    release(b);
  }
  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  vrstruct* a = makerecord(1, 0, randomlimbs(random, 60));
  vrstruct* t = nullptr;
  vrstruct* q = nullptr;
  EXPECT_FALSE(multiplysum(a, a, a, a, a, t, q)) << "operands on disk";
  release(a);

  // 5000 by 5000 limbs: a transform of 12288 words, beyond Memorytreshold (8192 words) but
  // within the default workspace, and not within one of 32768 words.
  const limbs av = randomlimbs(random, 5000), bv = randomlimbs(random, 5000);
  restartsettings({{"MEMORYTRESHOLD", "32768"}});
  vrstruct* x = makerecord(1, 0, av);
  vrstruct* y = makerecord(1, 0, bv);
  vrstruct* expected[2] = {};
  ASSERT_TRUE(multiplysum(x, y, y, y, x, expected[0], expected[1]));
  release(x);
  release(y);
  for (const char* workspace : {"", "262144"}) {
    if (*workspace)
      restartsettings({{"MEMORYTRESHOLD", "8192"}, {"MAXBLOCKSIZE", workspace}});
    else
      restartsettings({{"MEMORYTRESHOLD", "8192"}});
    x = makerecord(1, 0, av);
    y = makerecord(1, 0, bv);
    t = q = nullptr;
    EXPECT_EQ(multiplysum(x, y, y, y, x, t, q), !*workspace) << "workspace " << workspace;
    if (t) {
      EXPECT_TRUE(sameimage(valueof(t), valueof(expected[0])));
      EXPECT_TRUE(sameimage(valueof(q), valueof(expected[1])));
    }
    for (vrstruct* r : {x, y, t, q}) release(r);
    EXPECT_FALSE(workspaceused) << "workspace " << workspace;
  }
  release(expected[0]);
  release(expected[1]);
  EXPECT_TRUE(scratchfiles().empty());
  restartsettings();
}
