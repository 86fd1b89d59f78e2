// The AVX2 recombination against the portable one: the same limbs, carry indicator and sign for
// columns of random values up to the largest a product can have, of either sign, and for columns
// whose limbs carry on through Base - 1; in radix 10 (Base normalised), 2 (Base 2^63), 19
// (Base^2 above 2^127) and 31 (Base shifted by four bits).
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/productsum.h"
#include "convolution/recombine.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using uint128 = unsigned __int128;

// A column value: (high 2^128 + low), negated when negative.
struct column {
  uint128 low;
  uint64_t high;
  bool negative;
};

// f (Base^2 - 1) + g for f below 2^31 and g below Base^2.
column columnof(uint64_t f, uint128 g, bool negative) {
  const uint128 basesquared = static_cast<uint128>(Base) * Base;
  const uint128 product = static_cast<uint128>(f) * (basesquared >> 64);
  const uint128 lower = static_cast<uint128>(f) * static_cast<uint64_t>(basesquared - 1);
  // f (Base^2 - 1) = f hi 2^64 + f lo, hi and lo the words of Base^2 - 1.
  const uint128 middle = (product & ~uint64_t{0}) + (lower >> 64);
  column c = {(middle << 64) | static_cast<uint64_t>(lower),
              static_cast<uint64_t>((product >> 64) + (middle >> 64)), negative};
  c.low += g;
  c.high += c.low < g;
  return c;
}

struct result {
  std::vector<uint64_t> limbs;
  int32_t indicator;
  bool negative;
};

// The recombination of the columns' residues, signed or not.
result recombined(const std::vector<column>& columns, uint32_t count, bool signedform) {
  std::unique_ptr<datastore> r[NMODULI];
  const auto n = static_cast<uint32_t>(columns.size());
  for (int prime = 0; prime < NMODULI; ++prime) {
    r[prime] = std::make_unique<datastore>(n + 1, nullptr, MEMORY, true);
    uint64_t* words = r[prime]->prepareblock(0, n);
    const uint128 m = moduli[prime];
    const uint128 twoto64 = (uint128{1} << 64) % m;
    const uint128 twoto128 = twoto64 * twoto64 % m;
    for (uint32_t k = 0; k < n; ++k) {
      const column& c = columns[k];
      const auto x = static_cast<uint64_t>((c.high % m * twoto128 + c.low % m) % m);
      words[k] = c.negative && x != 0 ? static_cast<uint64_t>(m) - x : x;
    }
    r[prime]->storeblock();
  }
  result out = {{}, 0, false};
  if (signedform)
    out.indicator = recombinesigned(r[0].get(), r[1].get(), r[2].get(), count, out.negative);
  else
    out.indicator = recombine(r[0].get(), r[1].get(), r[2].get(), count);
  const uint64_t* words = r[0]->fetchblock(0, count + 1);
  out.limbs.assign(words, words + count + 1);
  r[0]->dropblock();
  return out;
}

// The same result with the AVX2 kernels and with the portable code, for every count given.
void expectsame(const std::vector<column>& columns, bool signedform, const std::string& what) {
  for (uint32_t count :
       {static_cast<uint32_t>(columns.size()), static_cast<uint32_t>(columns.size()) - 1, 1u}) {
    useavx2 = true;
    const result vector = recombined(columns, count, signedform);
    useavx2 = false;
    const result portable = recombined(columns, count, signedform);
    useavx2 = true;
    const std::string where =
        what + ", " + std::to_string(columns.size()) + " columns, count " + std::to_string(count);
    EXPECT_EQ(vector.limbs, portable.limbs) << where;
    EXPECT_EQ(vector.indicator, portable.indicator) << where;
    EXPECT_EQ(vector.negative, portable.negative) << where;
  }
}

} // namespace

TEST(Recombineavx2, SameLimbsAsThePortableConversion) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 random(testseed());
  for (int32_t radix : {10, 2, 19, 31}) {
    radixguard guard(radix);
    for (bool signedform : {false, true}) {
      // Column values up to 2^31 Base^2: the largest, random ones, multiples of Base^2, values
      // just above them and small ones; in the signed form of either sign, with more positive
      // than negative ones or the other way round.
      for (uint32_t n : {4u, 5u, 37u, 1000u}) {
        std::vector<column> columns(n);
        const uint64_t negatives = random() % 3;
        for (uint32_t k = 0; k < n; ++k) {
          const uint64_t f = k % 3 == 0 ? (uint64_t{1} << 31) - 1 : random() % (uint64_t{1} << 31);
          const bool negative = signedform && random() % 3 < negatives;
          // f Base^2 exactly, just above it (by less than Base: where the estimate of the top
          // digit is one low, the remainder's upper word equals that of Base^2), just below it,
          // or small.
          columns[k] = k % 6 == 1   ? column{random(), 0, negative}
                       : k % 6 == 2 ? columnof(f, f, negative)
                       : k % 6 == 3 ? columnof(f, f + random() % Base, negative)
                                    : columnof(f, 0, negative);
        }
        expectsame(columns, signedform,
                   "radix " + std::to_string(radix) + (signedform ? ", signed" : ", unsigned"));
      }
    }
  }
  useavx2 = processorhasavx2();
}

// Columns whose digits make limbs of Base - 1, 0 or Base - 2 that a carry of 1 or 2 (or -1)
// runs through, within a group of four columns and across groups; also in blocks of 7 columns,
// where the carry passes between the vector groups and the columns left over.
TEST(Recombineavx2, CarriesThroughFullLimbs) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 random(testseed());
  for (int32_t radix : {10, 2, 19}) {
    // Blocks of 7 columns in radix 2, the default blocks otherwise.
    if (radix == 2)
      restartsettings({{"BLOCKSIZE", "7"}});
    else
      restartsettings();
    radixguard guard(radix);
    const uint128 basesquared = static_cast<uint128>(Base) * Base;
    for (bool signedform : {false, true}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<column> columns(64);
        for (column& c : columns) {
          const bool negative = signedform && random() % 4 == 0;
          switch (random() % 5) {
          case 0:
            c = {0, 0, false};
            break;
          case 1:
            c = {Base - 1, 0, negative};
            break;
          case 2:
            c = {basesquared - 1, 0, negative};
            break;
          case 3:
            c = columnof((uint64_t{1} << 31) - 1, Base - 1, negative);
            break;
          default:
            c = {Base - 2, 0, negative};
            break;
          }
        }
        expectsame(columns, signedform,
                   "radix " + std::to_string(radix) + (signedform ? ", signed" : ", unsigned") +
                       ", round " + std::to_string(round));
      }
    }
  }
  restartsettings();
  useavx2 = processorhasavx2();
}
