// Kept transforms: one operand transformed once and multiplied with two others gives the limbs of
// the two plain products, on every engine (the four double-precision primes forced on columns
// that three would hold), in memory and with the records in scratch files; a sum of products
// with a subtracted term against GMP.
#include "convolution/keptransform.h"

#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolutiontesting.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace vastreal_internal;

namespace {

using namespace convolutiontesting;

struct keptcase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  int doubles; // 0: the 64-bit primes; 3 or 4: that many double-precision primes (skipped where
               // they do not run)
  uint32_t asize, bsize, csize;
};
void PrintTo(const keptcase& c, std::ostream* os) {
  *os << c.name;
}

const keptcase KEPTCASES[] = {
    {"PrimesInMemory", {}, 0, 700, 500, 300},
    {"DoublesInMemory", {}, 3, 700, 500, 300},
    {"WideDoublesInMemory", {}, 4, 700, 500, 300},
    // Records longer than Memorytreshold move to scratch files as soon as they are made.
    {"PrimesRecordsMovedOut", {{"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}}, 0, 900, 800, 600},
    {"DoublesRecordsMovedOut",
     {{"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     3,
     900,
     800,
     600},
    {"WideDoublesRecordsMovedOut",
     {{"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     4,
     900,
     800,
     600},
    // Transforms longer than the workspace run on the scratch files.
    {"PrimesOnDisk", {{"MAXBLOCKSIZE", "8192"}, {"MEMORYTRESHOLD", "512"}}, 0, 1500, 1100, 900},
};

class KeptTransformTest : public testing::TestWithParam<keptcase> {
protected:
  void SetUp() override { restartsettings(GetParam().environment); }
  void TearDown() override { restartsettings(); }

  // f(engine) with the case's engine; false where it cannot serve n and bound.
  template <class F> bool withcaseengine(uint64_t n, long double bound, bool signedsum, F f) {
    if (GetParam().doubles == 4) {
      if (!widedoubleengine::serves(n, bound, signedsum)) return false;
      f(widedoubleengine{});
    } else if (GetParam().doubles == 3) {
      if (!doubleengine::serves(n, bound, signedsum)) return false;
      f(doubleengine{});
    } else {
      f(primeengine{});
    }
    return true;
  }
};

limbs limbsof(datastore* r, uint32_t count) {
  limbs v = readstore(r, count);
  delete r;
  return v;
}

} // namespace

// x = T(a) kept: x.times(T(b)) and x.times(T(c)) give the limbs of convolution(a, b) and
// convolution(a, c), indicator included; a square x.times(x) those of autoconvolution(a).
TEST_P(KeptTransformTest, ReusedTransformGivesThePlainProducts) {
  const keptcase& c = GetParam();
  std::mt19937_64 random(testseed());
  const limbs a = randomlimbs(c.asize, random), b = randomlimbs(c.bsize, random),
              d = randomlimbs(c.csize, random);
  auto sa = makestore(a), sb = makestore(b), sd = makestore(d);
  const uint64_t n = transformlength(c.asize + c.bsize);
  const uint32_t ab = c.asize + c.bsize, ad = c.asize + c.csize, aa = 2 * c.asize;
  const uint64_t nsquare = transformlength(aa);
  const bool ran =
      withcaseengine(nsquare, columnbound(c.asize, c.asize), false, [&](const auto& engine) {
        using E = std::decay_t<decltype(engine)>;
        // Both products on one length: the longer one's.
        const keptransform<E> x(engine, sa.get(), c.asize, n);
        int32_t i1 = -1, i2 = -1, p1 = -1, p2 = -1;
        const limbs first =
            limbsof(x.times(keptransform<E>(engine, sb.get(), c.bsize, n)).limbs(ab, i1), ab);
        const limbs second =
            limbsof(x.times(keptransform<E>(engine, sd.get(), c.csize, n)).limbs(ad, i2), ad);
        EXPECT_EQ(first, limbsof(convolution(sa.get(), sb.get(), ab, c.asize, c.bsize, n, p1), ab))
            << c.name << ", a b";
        EXPECT_EQ(i1, p1) << c.name << ", a b";
        EXPECT_EQ(second, limbsof(convolution(sa.get(), sd.get(), ad, c.asize, c.csize, n, p2), ad))
            << c.name << ", a c";
        EXPECT_EQ(i2, p2) << c.name << ", a c";

        const keptransform<E> y(engine, sa.get(), c.asize, nsquare);
        int32_t s1 = -1, s2 = -1;
        EXPECT_EQ(limbsof(y.times(y).limbs(aa, s1), aa),
                  limbsof(autoconvolution(sa.get(), aa, c.asize, nsquare, s2), aa))
            << c.name << ", a a";
        EXPECT_EQ(s1, s2) << c.name << ", a a";
      });
  if (!ran) GTEST_SKIP() << "the double-precision engine does not run here";
}

// a c - a b, accumulated on the kept transforms: its magnitude and sign against GMP.
TEST_P(KeptTransformTest, AccumulatedDifferenceAgreesWithGmp) {
  const keptcase& c = GetParam();
  std::mt19937_64 random(testseed() + 1);
  const limbs a = randomlimbs(c.asize, random), b = randomlimbs(c.bsize, random),
              d = randomlimbs(c.bsize, random);
  auto sa = makestore(a), sb = makestore(b), sd = makestore(d);
  const uint32_t full = c.asize + c.bsize;
  const uint64_t n = transformlength(full);
  const bool ran =
      withcaseengine(n, 2 * columnbound(c.asize, c.bsize), true, [&](const auto& engine) {
        using E = std::decay_t<decltype(engine)>;
        const keptransform<E> x(engine, sa.get(), c.asize, n);
        keptransform<E> sum = x.times(keptransform<E>(engine, sd.get(), c.bsize, n));
        sum.accumulate(x, keptransform<E>(engine, sb.get(), c.bsize, n), -1);
        int32_t indicator = -1;
        bool negative = false;
        const limbs got = limbsof(std::move(sum).limbs(full, indicator, negative), full);

        mpz_t za, zb, zd;
        mpz_inits(za, zb, zd, nullptr);
        tompz(za, a);
        tompz(zb, b);
        tompz(zd, d);
        mpz_sub(zd, zd, zb);
        mpz_mul(zd, zd, za);
        const bool expectnegative = mpz_sgn(zd) < 0;
        mpz_abs(zd, zd);
        const limbs expected = frommpz(zd);
        mpz_clears(za, zb, zd, nullptr);
        EXPECT_EQ(negative, expectnegative) << c.name;
        // The limbs as convolution aligns them: the columns' full - 1 limbs, or full limbs where
        // the carry inserted a leading one.
        ASSERT_LE(expected.size(), full) << c.name;
        const bool inserted = expected.size() == full;
        EXPECT_EQ(indicator, inserted ? 1 : 0) << c.name;
        const uint32_t shift =
            (inserted ? full : full - 1) - static_cast<uint32_t>(expected.size());
        for (uint32_t i = 0; i < full; ++i) {
          const uint64_t want = i < shift || i - shift >= expected.size() ? 0 : expected[i - shift];
          ASSERT_EQ(got[i], want) << c.name << ", index " << i;
        }
      });
  if (!ran) GTEST_SKIP() << "the double-precision engine does not run here";
}

INSTANTIATE_TEST_SUITE_P(Settings, KeptTransformTest, testing::ValuesIn(KEPTCASES),
                         [](const testing::TestParamInfo<keptcase>& info) {
                           return std::string(info.param.name);
                         });
