// Products near 1 by a cyclic convolution: multiply's record limb for limb (and so the GMP
// image of its cut product), from operands like a Newton step's (b agrees with 1/a to k limbs,
// then noise); null where the bound given does not hold or no shorter length pays.
#include "core/wrapproduct.h"

#include "convolution/doubletransform.h"
#include "convolution/productcheck.h"
#include "core/multiply.h"
#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "number/vastreal.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// a of asize random limbs (value in [1/Base, 1)) and b of bsize limbs whose first k limbs are
// those of Base^(asize + bsize - 1) / a, the rest random: a b = 1 - t with |t| about Base^-k.
void nearinverse(std::mt19937_64& random, uint32_t asize, uint32_t bsize, uint32_t k,
                 vrstruct*& a, vrstruct*& b) {
  const limbs av = randomlimbs(random, asize);
  basepowers powers;
  gmpint x, q;
  limbstompz(x.v, av.data(), asize, powers);
  mpz_ui_pow_ui(q.v, Base, asize + bsize - 1);
  mpz_fdiv_q(q.v, q.v, x.v);
  limbs bv = mpztolimbs(q.v);
  bv.resize(bsize, 0);
  std::uniform_int_distribution<uint64_t> limb(0, Base - 1);
  for (uint32_t i = k; i < bsize; ++i) bv[i] = limb(random);
  if (bv.back() == 0) bv.back() = 1;
  a = makerecord(1, 0, av, asize);
  b = makerecord(1, static_cast<int32_t>(mpztolimbs(q.v).size()) - static_cast<int32_t>(bsize) + 1,
                 bv, asize);
}

struct wrapcase {
  uint32_t asize, bsize, k;
  int32_t spread; // the bound given, in limbs
  bool formed;    // whether the cyclic product must serve
};

// A division's step (a twice b's limbs), a square root's (equal limbs), spans just past a
// transform length (low limbs from the operands' ends join the residues), and bounds that do
// not hold (b right to fewer limbs than claimed).
const std::vector<wrapcase> CASES = {
    {600, 300, 295, -292, true},  {1200, 600, 590, -585, true}, {600, 600, 300, -296, true},
    {1024, 1000, 500, -495, true}, {512, 512, 262, -259, true}, {530, 512, 268, -264, true},
    {600, 300, 150, -292, false}, {600, 600, 100, -296, false},
};

void runwrapcases(int radix) {
  selectbase(radix);
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (const wrapcase& c : CASES) {
    vrstruct *a = nullptr, *b = nullptr;
    nearinverse(random, c.asize, c.bsize, c.k, a, b);
    const std::string what = "radix " + std::to_string(radix) + ", sizes " +
                             std::to_string(c.asize) + " x " + std::to_string(c.bsize) +
                             ", right to " + std::to_string(c.k) + " limbs, seed " +
                             std::to_string(seed);
    vrstruct* want = multiply(a, b);
    EXPECT_TRUE(sameimage(imageof(want), cutproduct(a, b))) << what;
    vrstruct* got = wrapproduct(a, b, c.spread, nullptr);
    EXPECT_EQ(got != nullptr, c.formed) << what;
    if (got) {
      EXPECT_TRUE(sameimage(imageof(got), imageof(want))) << what;
    }
    release(got);
    release(want);
    release(a);
    release(b);
  }
  selectbase(10);
}

} // namespace

TEST(Wrapproduct, GivesMultiplysRecordInRadix10) {
  runwrapcases(10);
}

TEST(Wrapproduct, GivesMultiplysRecordInRadices7And16) {
  runwrapcases(7);
  runwrapcases(16);
}

// The 64-bit primes carry the cyclic columns from their residues, the same limbs.
TEST(Wrapproduct, GivesMultiplysRecordOnThe64BitPrimes) {
  usedoubletransforms = false;
  runwrapcases(10);
  usedoubletransforms = processorhasfma();
}

// A corrupted pointwise product of the cyclic convolution is never used: the product it gives
// lies far outside the interval, and the caller multiplies as usual.
TEST(Wrapproduct, CorruptedCyclicProductIsNotUsed) {
  ASSERT_EQ(Productcheck, 1u);
  std::mt19937_64 random(testseed());
  vrstruct *a = nullptr, *b = nullptr;
  nearinverse(random, 600, 600, 300, a, b);
  armproductfault(7);
  vrstruct* got = wrapproduct(a, b, -296, nullptr);
  EXPECT_EQ(got, nullptr);
  release(got);
  release(a);
  release(b);
}
