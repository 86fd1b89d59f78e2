// The AVX-512 carry of column words against the AVX2 one and the portable one: the same limbs,
// carry indicator and sign, for columns up to the largest a product can have (of either sign),
// multiples of Base^2 and just below them, and columns whose limbs a carry runs through; across
// groups of eight, in blocks of 7 columns and in radix 10, 2 (Base 2^63), 19 (Base^2 above 2^127)
// and 31 (Base shifted by four bits). Where the processor has no AVX-512 the test says that it
// skipped.
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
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

// A column value as its three words modulo 2^192 (a negative one in two's complement).
struct column {
  uint64_t w[3];
};

// f Base^2 + g (f below 2^32, g below 2^128), negated when negative.
column columnof(uint64_t f, uint128 g, bool negative) {
  const uint128 square = static_cast<uint128>(Base) * Base;
  const uint128 low = static_cast<uint128>(f) * static_cast<uint64_t>(square);
  const uint128 high = static_cast<uint128>(f) * static_cast<uint64_t>(square >> 64) + (low >> 64);
  uint128 bottom = (high << 64) | static_cast<uint64_t>(low);
  uint64_t top = static_cast<uint64_t>(high >> 64);
  bottom += g;
  top += bottom < g;
  if (negative) {
    // 2^192 - c.
    bottom = ~bottom + 1;
    top = ~top + (bottom == 0);
  }
  return {{static_cast<uint64_t>(bottom), static_cast<uint64_t>(bottom >> 64), top}};
}

struct result {
  std::vector<uint64_t> limbs;
  int32_t indicator;
  bool negative;
  bool operator==(const result&) const = default;
};

result carried(const std::vector<column>& columns, uint32_t count, bool signedsum) {
  std::unique_ptr<datastore> r[3];
  const auto n = static_cast<uint32_t>(columns.size());
  for (int k = 0; k < 3; ++k) {
    r[k] = std::make_unique<datastore>(n + 1, nullptr, MEMORY, true);
    uint64_t* words = r[k]->prepareblock(0, n);
    for (uint32_t i = 0; i < n; ++i) words[i] = columns[i].w[k];
    r[k]->storeblock();
  }
  result out = {{}, 0, false};
  out.indicator =
      recombinewords(r[0].get(), r[1].get(), r[2].get(), count, signedsum, out.negative);
  const uint64_t* words = r[0]->fetchblock(0, count + 1);
  out.limbs.assign(words, words + count + 1);
  r[0]->dropblock();
  return out;
}

} // namespace

TEST(Recombineavx512, ColumnWordsCarriedAsByTheOtherPaths) {
  if (!processorhasavx512()) GTEST_SKIP() << "the processor has no AVX-512 F, DQ and IFMA";
  std::mt19937_64 random(testseed());
  struct path {
    bool avx2, avx512;
    const char* name;
  } paths[] = {{true, true, "AVX-512"}, {true, false, "AVX2"}, {false, false, "portable"}};
  for (int32_t radix : {10, 2, 19, 31}) {
    // Blocks of 7 columns in radix 2: the carry passes between the vector groups and the columns
    // left over in every block.
    if (radix == 2)
      restartsettings({{"BLOCKSIZE", "7"}});
    else
      restartsettings();
    radixguard guard(radix);
    const uint128 square = static_cast<uint128>(Base) * Base;
    for (bool signedsum : {false, true}) {
      for (uint32_t n : {5u, 8u, 13u, 37u, 1000u}) {
        for (int round = 0; round < 4; ++round) {
          std::vector<column> columns(n);
          const uint64_t negatives = random() % 3;
          for (uint32_t k = 0; k < n; ++k) {
            const bool negative = signedsum && random() % 3 < negatives;
            const uint64_t f =
                (k % 3 == 0 ? (uint64_t{1} << 31) - 1 : random() % (uint64_t{1} << 31)) >>
                (signedsum ? 1 : 0);
            // Rounds 0 and 1: the largest columns, random ones, multiples of Base^2 and just
            // below them; rounds 2 and 3: digits that make limbs of Base - 1, 0 or Base - 2.
            switch (round < 2 ? k % 5 : 5 + random() % 4) {
            case 0:
              columns[k] = columnof(f, random(), negative);
              break;
            case 1:
              columns[k] = columnof(f, 0, negative);
              break;
            case 2:
              columns[k] = columnof(f, square - 1, negative);
              break;
            case 3:
              columns[k] = columnof(0, random(), negative);
              break;
            case 4:
              columns[k] =
                  columnof(f, static_cast<uint128>(random()) * Base + random() % Base, negative);
              break;
            case 5:
              columns[k] = columnof(0, Base - 1, negative);
              break;
            case 6:
              columns[k] = columnof(0, square - 1, negative);
              break;
            case 7:
              columns[k] = columnof(0, 0, false);
              break;
            default:
              columns[k] = columnof((uint64_t{1} << 30) - 1, Base - 1, negative);
              break;
            }
          }
          for (uint32_t count : {n, n - 1, 1u}) {
            std::vector<result> results;
            for (const path& p : paths) {
              useavx2 = p.avx2;
              useavx512 = p.avx512;
              results.push_back(carried(columns, count, signedsum));
            }
            for (size_t i = 1; i < results.size(); ++i)
              EXPECT_TRUE(results[0] == results[i])
                  << paths[i].name << " against AVX-512, radix " << radix
                  << (signedsum ? ", signed" : ", unsigned") << ", " << n << " columns, count "
                  << count << ", round " << round;
          }
        }
      }
    }
  }
  restartsettings();
  useavx2 = processorhasavx2();
  useavx512 = processorhasavx512();
}
