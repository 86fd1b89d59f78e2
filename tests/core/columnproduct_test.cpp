// Column-sum products, with the assembly sums and with the portable sums, against GMP: lengths
// around the steps of four products in the sums and the batches of 32 columns, unbalanced
// operands and the longest columns; random limbs and every limb Base - 1; radix 10, 2 (Base
// 2^63), 31 (the smallest Base) and 3 (one of the largest). Columns worth exactly Base^2 and just
// above it, where the estimate of the top digit falls one short.
#include "core/columnproduct.h"

#include "core/producttesting.h"
#include "core/recordtesting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class radixguard {
public:
  explicit radixguard(int32_t radix) { selectbase(radix); }
  ~radixguard() { selectbase(10); }
};

using productfunction = void (*)(uint64_t*, const uint64_t*, uint32_t, const uint64_t*, uint32_t);

struct variant {
  const char* name;
  productfunction product;
};
const variant variants[] = {{"columnproduct", columnproduct},
                            {"columnproductportable", columnproductportable}};

// The product by f equals GMP's, limb for limb, or where it first differs.
testing::AssertionResult matchesgmp(productfunction f, const limbs& a, const limbs& b) {
  const auto na = static_cast<uint32_t>(a.size()), nb = static_cast<uint32_t>(b.size());
  limbs got(na + nb), want(na + nb);
  f(got.data(), a.data(), na, b.data(), nb);
  basepowers powers;
  gmpint x, y;
  limbstompz(x.v, a.data(), na, powers);
  limbstompz(y.v, b.data(), nb, powers);
  mpz_mul(x.v, x.v, y.v);
  mpztolimbs(want.data(), x.v, want.size(), powers);
  size_t i = 0;
  while (i < got.size() && got[i] == want[i]) ++i;
  if (i == got.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << na << " x " << nb << " limbs, limb " << i << ": got " << got[i] << ", want " << want[i];
}

} // namespace

TEST(Columnproduct, MatchesGmp) {
  struct lengths {
    uint32_t na, nb;
  };
  const lengths cases[] = {{1, 1},   {2, 1},    {3, 3},   {4, 4},     {5, 5},   {7, 6},    {8, 9},
                           {16, 17}, {17, 16},  {20, 13}, {33, 1},    {32, 2},  {40, 31},  {63, 63},
                           {100, 5}, {300, 40}, {64, 64}, {255, 255}, {3, 255}, {600, 255}};
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (int32_t radix : {10, 2, 31, 3}) {
    radixguard guard(radix);
    for (const lengths& c : cases) {
      for (bool full : {false, true}) {
        const limbs a = full ? limbs(c.na, Base - 1) : randomlimbs(random, c.na);
        const limbs b = full ? limbs(c.nb, Base - 1) : randomlimbs(random, c.nb);
        for (const variant& v : variants) {
          EXPECT_TRUE(matchesgmp(v.product, a, b))
              << v.name << ", radix " << radix << (full ? ", Base - 1" : "") << ", seed " << seed;
        }
      }
    }
  }
}

// Column 3 of a = (1, 1, Base - 1, Base - 1), b = (Base - 1, 1, Base - 1, low) is
// (Base - 1)^2 + 2 (Base - 1) + low = Base^2 - 1 + low.
TEST(Columnproduct, ColumnOfBaseSquared) {
  for (int32_t radix : {10, 2, 31, 3}) {
    radixguard guard(radix);
    for (uint64_t low : {1, 2, 3}) {
      const limbs a = {1, 1, Base - 1, Base - 1}, b = {Base - 1, 1, Base - 1, low};
      for (const variant& v : variants) {
        EXPECT_TRUE(matchesgmp(v.product, a, b))
            << v.name << ", radix " << radix << ", low limb " << low;
      }
    }
  }
}
