// Column-sum products, with the assembly sums and with the portable sums, against GMP: lengths
// around the steps of four products in the sums and the batches of 32 columns, unbalanced
// operands and the longest columns, and squares (one operand passed twice); random limbs and
// every limb Base - 1; radix 10, 2 (Base 2^63), 31 (the smallest Base), 3 (one of the largest)
// and 30 (the largest). Columns worth exactly Base^2 and just above it, where the estimate of the top digit
// falls one short.
#include "core/columnproduct.h"

#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using productfunction = void (*)(uint64_t*, const uint64_t*, uint32_t, const uint64_t*, uint32_t);

struct variant {
  const char* name;
  productfunction product;
};
const variant variants[] = {{"columnproduct", columnproduct},
                            {"columnproductportable", columnproductportable}};

// The product by f equals GMP's, limb for limb, or where it first differs. The same vector twice
// is passed as one array: a square.
testing::AssertionResult matchesgmp(productfunction f, const limbs& a, const limbs& b) {
  const auto na = static_cast<uint32_t>(a.size()), nb = static_cast<uint32_t>(b.size());
  limbs got(na + nb), want(na + nb);
  f(got.data(), a.data(), na, &a == &b ? a.data() : b.data(), nb);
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
  for (int32_t radix : {10, 2, 31, 3, 30}) {
    radixguard guard(radix);
    for (const lengths& c : cases) {
      for (bool full : {false, true}) {
        const limbs a = full ? limbs(c.na, Base - 1) : randomlimbs(random, c.na);
        const limbs b = full ? limbs(c.nb, Base - 1) : randomlimbs(random, c.nb);
        for (const variant& v : variants) {
          EXPECT_TRUE(matchesgmp(v.product, a, b))
              << v.name << ", radix " << radix << (full ? ", Base - 1" : "") << ", seed " << seed;
          EXPECT_TRUE(matchesgmp(v.product, a, a))
              << v.name << ", square, radix " << radix << (full ? ", Base - 1" : "") << ", seed "
              << seed;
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

namespace {

// The column of a signed value, |v| < 2^191, in three words of two's complement.
column columnof(const mpz_t v) {
  gmpint m;
  mpz_set_ui(m.v, 1);
  mpz_mul_2exp(m.v, m.v, 192);
  mpz_add(m.v, m.v, v);
  mpz_fdiv_r_2exp(m.v, m.v, 192);
  uint64_t words[3] = {0, 0, 0};
  size_t count = 0;
  mpz_export(words, &count, -1, sizeof(uint64_t), 0, 0, m.v);
  return {words[2], words[1], words[0]};
}

} // namespace

// Vectors of signed columns (as Karatsuba on columns leaves them) split into the limbs of their
// value: columns at the bound on either side, negative columns below positive ones, the rare
// limbs of the carry pass (digits entering a limb that reach Base by themselves, a carry that
// takes a limb to Base), two limbs.
TEST(Columnproduct, SplitsSignedColumns) {
  for (int32_t radix : {10, 2, 31, 30}) {
    radixguard guard(radix);
    gmpint zero, one, minusone, bound, negbound, bounddigit, big, square, value;
    mpz_set_si(minusone.v, -1);
    mpz_set_ui(one.v, 1);
    mpz_set_ui(square.v, Base);
    mpz_mul_ui(square.v, square.v, Base);
    mpz_mul_ui(bound.v, square.v, COLUMNBOUND - 1); // (COLUMNBOUND - 1) Base^2
    mpz_neg(negbound.v, bound.v);
    mpz_set_ui(bounddigit.v, COLUMNBOUND - 1);
    mpz_set_ui(big.v, Base - 1);
    mpz_mul(big.v, big.v, big.v); // (Base - 1)^2
    gmpint fivesquares, topdigit, twobase, lastlimb;
    mpz_mul_ui(fivesquares.v, square.v, 5); // 5 Base^2: d2 = 5
    mpz_set_ui(topdigit.v, Base - 1);
    mpz_mul_ui(topdigit.v, topdigit.v, Base); // (Base - 1) Base: d1 = Base - 1
    mpz_set_ui(twobase.v, Base - 1);
    mpz_mul_ui(twobase.v, twobase.v, 2); // 2 Base - 2: d1 = 1, d0 = Base - 2
    mpz_set_ui(lastlimb.v, Base - 1);    // Base - 1
    struct vector {
      const char* name;
      std::vector<const gmpint*> columns; // least significant first
    };
    const vector vectors[] = {
        {"-1, 1", {&minusone, &one}},
        {"-bound, 0, bound / Base^2", {&negbound, &zero, &bounddigit}},
        {"-bound, bound, 0", {&negbound, &bound, &zero}},
        {"bound, (Base - 1)^2, 0", {&bound, &big, &zero}},
        {"d1 + d2 of the columns below at least Base", {&fivesquares, &topdigit, &zero, &zero}},
        {"a carry into a limb of Base - 1", {&twobase, &lastlimb, &lastlimb, &zero}},
        {"1", {&one}},
        {"(Base - 1)^2", {&big}},
    };
    basepowers powers;
    for (const vector& v : vectors) {
      std::vector<column> cols;
      mpz_set_ui(value.v, 0);
      for (size_t k = v.columns.size(); k-- > 0;) {
        mpz_mul_ui(value.v, value.v, Base);
        mpz_add(value.v, value.v, v.columns[k]->v);
      }
      for (const gmpint* c : v.columns) cols.push_back(columnof(c->v));
      const auto n = static_cast<uint32_t>(cols.size() + 1);
      limbs got(n), gotportable(n), want(n);
      splitcolumns(got.data(), cols.data(), n);
      splitcolumnsportable(gotportable.data(), cols.data(), n);
      mpztolimbs(want.data(), value.v, n, powers);
      EXPECT_EQ(got, want) << v.name << ", radix " << radix;
      EXPECT_EQ(gotportable, want) << v.name << ", radix " << radix << ", portable";
    }
  }
}
