// Exact limb products (rows, column sums, Karatsuba on column vectors and on limbs) against GMP,
// at lengths around the rows' limit of 4 limbs, the Karatsuba threshold of 40 limbs (200 for
// squares), the limit of 512 limbs of the column vectors and the splits of unbalanced operands
// (in column vectors and in limbs), with random limbs and with every limb Base - 1, products and
// squares; radix 10, 2 and 31 (the smallest Base).
#include "core/limbproduct.h"

#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

TEST(Limbproduct, MatchesGmp) {
  struct lengths {
    uint32_t na, nb;
    bool square = false; // a times itself
  };
  const lengths cases[] = {{1, 1},           {1, 50},          {2, 7},          {3, 3},
                           {4, 4},           {50, 4},          {5, 5},          {5, 60},
                           {39, 39},         {40, 40},         {41, 80},        {81, 40},
                           {100, 100},       {200, 37},        {130, 77},       {400, 300},
                           {512, 512},       {513, 300},       {600, 599},      {1000, 100},
                           {1100, 513},      {257, 129},       {1, 1, true},    {2, 2, true},
                           {39, 39, true},   {40, 40, true},   {41, 41, true},  {100, 100, true},
                           {199, 199, true}, {200, 200, true}, {512, 512, true},
                           {513, 513, true}, {700, 700, true}};
  const uint64_t seed = testseed();
  std::mt19937_64 random(seed);
  for (int32_t radix : {10, 2, 31}) {
    radixguard guard(radix);
    basepowers powers;
    for (const lengths& c : cases) {
      for (bool full : {false, true}) {
        const limbs a = full ? limbs(c.na, Base - 1) : randomlimbs(random, c.na);
        const limbs b = c.square ? a : full ? limbs(c.nb, Base - 1) : randomlimbs(random, c.nb);
        limbs product(c.na + c.nb);
        std::vector<uint64_t> scratch(limbproductscratch(c.na, c.nb));
        limbproduct(product.data(), a.data(), c.na, c.square ? a.data() : b.data(), c.nb,
                    scratch.data());
        gmpint x, y, got;
        limbstompz(x.v, a.data(), a.size(), powers);
        limbstompz(y.v, b.data(), b.size(), powers);
        mpz_mul(x.v, x.v, y.v);
        limbstompz(got.v, product.data(), product.size(), powers);
        bool limbsvalid = true;
        for (uint64_t limb : product) limbsvalid &= limb < Base;
        EXPECT_TRUE(limbsvalid) << "radix " << radix << ", " << c.na << " x " << c.nb;
        EXPECT_EQ(mpz_cmp(got.v, x.v), 0)
            << "radix " << radix << ", " << c.na << " x " << c.nb << (c.square ? ", square" : "")
            << (full ? ", Base - 1" : "") << ", seed " << seed;
      }
    }
  }
}
