// The AVX2 conversion of the recombination against the portable one: the same limbs and carry
// indicator for columns of random values up to the largest a product can have, in radix 10
// (Base normalised), 2 (Base 2^63) and 31 (Base shifted by four bits).
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using uint128 = unsigned __int128;

class radixguard {
public:
  explicit radixguard(int32_t radix) { selectbase(radix); }
  ~radixguard() { selectbase(10); }
};

// The three residue vectors of columns c[k] (below 2^31 Base^2), as stores.
struct residuevectors {
  std::unique_ptr<datastore> r[NMODULI];
};

residuevectors residuesof(const std::vector<uint128>& low, const std::vector<uint64_t>& high) {
  residuevectors v;
  const auto n = static_cast<uint32_t>(low.size());
  for (int prime = 0; prime < NMODULI; ++prime) {
    v.r[prime] = std::make_unique<datastore>(n, nullptr, MEMORY, false);
    uint64_t* words = v.r[prime]->prepareblock(0, n);
    const uint128 m = moduli[prime];
    for (uint32_t k = 0; k < n; ++k) {
      // (high 2^128 + low) mod m
      const uint128 twoto64 = (uint128{1} << 64) % m;
      const uint128 twoto128 = twoto64 * twoto64 % m;
      words[k] = static_cast<uint64_t>((high[k] % m * twoto128 + low[k] % m) % m);
    }
    v.r[prime]->storeblock();
  }
  return v;
}

std::vector<uint64_t> recombined(const std::vector<uint128>& low, const std::vector<uint64_t>& high,
                                 uint32_t count, int32_t& indicator) {
  residuevectors v = residuesof(low, high);
  indicator = recombine(v.r[0].get(), v.r[1].get(), v.r[2].get(), count);
  const uint64_t* words = v.r[0]->fetchblock(0, count);
  std::vector<uint64_t> limbs(words, words + count);
  v.r[0]->dropblock();
  return limbs;
}

} // namespace

TEST(Recombineavx2, SameLimbsAsThePortableConversion) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 random(testseed());
  for (int32_t radix : {10, 2, 31}) {
    radixguard guard(radix);
    // Column values up to 2^31 Base^2: the largest, random ones, small ones.
    const uint128 basesquared = static_cast<uint128>(Base) * Base;
    for (uint32_t n : {4u, 5u, 37u, 1000u}) {
      std::vector<uint128> low(n);
      std::vector<uint64_t> high(n);
      for (uint32_t k = 0; k < n; ++k) {
        // c = f (Base^2 - 1) + g with f below 2^31: split into high 2^128 + low.
        const uint64_t f = k % 3 == 0 ? (uint64_t{1} << 31) - 1 : random() % (uint64_t{1} << 31);
        const uint128 product = static_cast<uint128>(f) * (basesquared >> 64);
        const uint128 lower = static_cast<uint128>(f) * static_cast<uint64_t>(basesquared - 1);
        // f (Base^2 - 1) = f hi 2^64 + f lo, hi and lo the words of Base^2 - 1.
        const uint128 middle = (product & ~uint64_t{0}) + (lower >> 64);
        high[k] = static_cast<uint64_t>((product >> 64) + (middle >> 64));
        low[k] = (middle << 64) | static_cast<uint64_t>(lower);
        if (k % 5 == 1) {
          high[k] = 0;
          low[k] = random();
        }
      }
      for (uint32_t count : {n, n - 1, 1u}) {
        int32_t vectorindicator, portableindicator;
        useavx2 = true;
        const std::vector<uint64_t> vector = recombined(low, high, count, vectorindicator);
        useavx2 = false;
        const std::vector<uint64_t> portable = recombined(low, high, count, portableindicator);
        useavx2 = true;
        const std::string what = "radix " + std::to_string(radix) + ", " + std::to_string(n) +
                                 " columns, count " + std::to_string(count);
        EXPECT_EQ(vector, portable) << what;
        EXPECT_EQ(vectorindicator, portableindicator) << what;
      }
    }
  }
  useavx2 = processorhasavx2();
}
