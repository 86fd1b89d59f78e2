// The eight-lane kernels of the double-precision transforms against the four-lane ones, word for
// word (forward and inverse transforms, element-wise products, column words), and the limbs of
// products and signed sums by the AVX-512, AVX2 and portable paths. Where the processor has no
// AVX-512 the tests say that they skipped.
#include "convolution/doubletransformavx512.h"

#include "config/radix.h"
#include "convolution/avx2.h"
#include "convolution/doubletransform.h"
#include "convolution/doubletransformavx2.h"
#include "convolution/productsum.h"
#include "core/multiply.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using words = std::vector<uint64_t>;

// The first index where a and b differ, or -1.
long firstdifference(const words& a, const words& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

constexpr const char* NOAVX512 = "the processor has no AVX-512 F, DQ and IFMA";

} // namespace

// For each prime and for lengths around every change of plan (the shortest, blocks split by
// their first stages above 4096 words, spans and thirds past their full tables), with operands
// in the lower half or two thirds (the zero first step) and across the whole length, at an
// offset and with a count that leaves a partial vector: the forward transforms, the products
// in each mode, the inverse transforms and the column words of both kernels are the same words.
TEST(Doubletransformavx512, KernelsGiveTheFourLaneWords) {
  if (!processorhasavx512()) GTEST_SKIP() << NOAVX512;
  std::mt19937_64 random(testseed());
  struct operand {
    uint64_t n, offset, count;
  } cases[] = {
      {64, 0, 32},         {64, 3, 61},        {96, 0, 64},           {96, 5, 90},
      {4096, 1, 2047},     {3 << 11, 0, 4096}, {8192, 7, 8180},       {3 << 12, 2, 8190},
      {1 << 17, 0, 65536}, {1 << 17, 9, 1000}, {3 << 15, 0, 3 << 15}, {3 << 15, 4, 65533},
  };
  for (const operand& c : cases) {
    for (int prime = 0; prime < NDOUBLEPRIMES; ++prime) {
      const std::string what = "length " + std::to_string(c.n) + ", offset " +
                               std::to_string(c.offset) + ", count " + std::to_string(c.count) +
                               ", prime " + std::to_string(prime);
      words x(c.count), y(c.count);
      for (uint64_t& w : x) w = random();
      for (uint64_t& w : y) w = random() % Base;
      // [kernel][operand]
      words t[2][2];
      for (int wide = 0; wide < 2; ++wide) {
        for (int k = 0; k < 2; ++k) {
          t[wide][k].assign(c.n, 0);
          const uint64_t* src = (k ? y : x).data();
          (wide ? avx512doubleproducttransform : avx2doubleproducttransform)(
              t[wide][k].data(), src, c.offset, c.count, prime, c.n);
        }
      }
      for (int k = 0; k < 2; ++k)
        ASSERT_EQ(firstdifference(t[0][k], t[1][k]), -1) << "forward, " << what;
      // acc = x y, then acc += x y and acc -= y y over a length that ends in a partial vector.
      const uint64_t length = c.n - 3;
      for (int mode : {0, 1, -1}) {
        for (int wide = 0; wide < 2; ++wide)
          (wide ? avx512doublemultiplyinto : avx2doublemultiplyinto)(
              t[wide][0].data(), mode < 0 ? t[wide][1].data() : t[wide][0].data(),
              t[wide][1].data(), length, prime, mode);
        ASSERT_EQ(firstdifference(t[0][0], t[1][0]), -1) << "mode " << mode << ", " << what;
      }
      for (int wide = 0; wide < 2; ++wide)
        (wide ? avx512doubleinverseproducttransform
              : avx2doubleinverseproducttransform)(t[wide][0].data(), prime, c.n);
      ASSERT_EQ(firstdifference(t[0][0], t[1][0]), -1) << "inverse, " << what;
    }
  }
}

// The column words of the three inverse transforms, unsigned and signed, for any residues in
// (-2p, 2p) and a count that ends in a partial vector.
TEST(Doubletransformavx512, ColumnWordsGiveTheFourLaneWords) {
  if (!processorhasavx512()) GTEST_SKIP() << NOAVX512;
  std::mt19937_64 random(testseed());
  for (uint64_t n : {uint64_t{64}, uint64_t{3} << 12, uint64_t{1} << 20}) {
    for (uint64_t count : {uint64_t{1}, uint64_t{7}, uint64_t{8}, uint64_t{1003}}) {
      for (bool signedsum : {false, true}) {
        words r[2][3];
        for (int k = 0; k < 3; ++k) {
          const auto p = static_cast<double>(DOUBLEPRIMES[k]);
          r[0][k].resize(count);
          for (uint64_t& w : r[0][k]) {
            // Residues anywhere in (-2p, 2p), and their extremes.
            const uint64_t spread = 4 * DOUBLEPRIMES[k] - 1;
            const double x = random() % 8 == 0 ? (random() & 1 ? 2 * p - 1 : 1 - 2 * p)
                                               : static_cast<double>(random() % spread) - 2 * p + 1;
            std::memcpy(&w, &x, sizeof w);
          }
          r[1][k] = r[0][k];
        }
        uint64_t* four[NDOUBLEPRIMES] = {r[0][0].data(), r[0][1].data(), r[0][2].data()};
        avx2doubletocolumns(four, 3, count, n, signedsum);
        avx512doubletocolumns(r[1][0].data(), r[1][1].data(), r[1][2].data(), count, n, signedsum);
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(firstdifference(r[0][k], r[1][k]), -1)
              << "word " << k << ", length " << n << ", count " << count
              << (signedsum ? ", signed" : "");
      }
    }
  }
}

namespace {

std::unique_ptr<datastore> makestore(const words& v) {
  auto s = std::make_unique<datastore>(static_cast<uint32_t>(v.size()), nullptr, MEMORY, false);
  std::copy(v.begin(), v.end(), s->prepareblock(0, static_cast<uint32_t>(v.size())));
  s->storeblock();
  return s;
}

} // namespace

// x y - z w and x x + y z (z at an offset) in one batch, random limbs and limbs of Base - 1, in
// radix 10 and 2: the AVX-512 path, the AVX2 path and the portable code (the 64-bit primes)
// give the same limbs, the same sign and the same indicator.
TEST(Doubletransformavx512, SumsByEveryPathAgree) {
  if (!processorhasavx512()) GTEST_SKIP() << NOAVX512;
  restartsettings({{"MEMORYTRESHOLD", "262144"}});
  std::mt19937_64 random(testseed());
  struct path {
    bool avx2, avx512;
    const char* name;
  } paths[] = {{true, true, "AVX-512"}, {true, false, "AVX2"}, {false, false, "portable"}};
  for (int radix : {10, 2}) {
    radixguard guard(radix);
    for (const auto& [size, full] :
         {std::pair{100u, false}, {100u, true}, {3000u, false}, {3000u, true}, {20000u, false}}) {
      std::vector<words> operands(4);
      for (words& v : operands) {
        v.resize(size - random() % (size / 2));
        for (uint64_t& limb : v) limb = full ? Base - 1 : random() % Base;
        v[0] = std::max<uint64_t>(v[0], 1);
      }
      std::unique_ptr<datastore> s[4];
      for (int i = 0; i < 4; ++i) s[i] = makestore(operands[i]);
      const auto length = [&](int i) { return static_cast<uint32_t>(operands[i].size()); };
      const productterm terms[4] = {{s[0].get(), length(0), 1, s[1].get(), length(1), 1},
                                    {s[2].get(), length(2), 1, s[3].get(), length(3), -1},
                                    {s[0].get(), length(0), 1, s[0].get(), length(0), 1},
                                    {s[1].get(), length(1), 5, s[2].get(), length(2), 1}};
      const uint32_t columns = 6 + 2 * size;
      const uint64_t n = transformlength(columns);
      struct outcome {
        words limbs;
        bool negative;
        int32_t indicator;
      };
      std::vector<outcome> outcomes[2];
      for (const path& p : paths) {
        useavx2 = p.avx2;
        useavx512 = p.avx512;
        productsum sums[2] = {{0, 2, columns}, {2, 2, columns}};
        productsums(terms, sums, 2, n);
        for (int k = 0; k < 2; ++k) {
          const uint64_t* w = sums[k].result->fetchblock(0, columns);
          outcomes[k].push_back({words(w, w + columns), sums[k].negative, sums[k].indicator});
          sums[k].result->dropblock();
          delete sums[k].result;
        }
      }
      for (int k = 0; k < 2; ++k)
        for (size_t i = 1; i < outcomes[k].size(); ++i) {
          const std::string what = std::string(paths[i].name) + " against AVX-512, sum " +
                                   std::to_string(k) + ", radix " + std::to_string(radix) +
                                   ", size " + std::to_string(size) +
                                   (full ? ", limbs Base - 1" : "");
          EXPECT_EQ(firstdifference(outcomes[k][0].limbs, outcomes[k][i].limbs), -1) << what;
          EXPECT_EQ(outcomes[k][0].negative, outcomes[k][i].negative) << what;
          EXPECT_EQ(outcomes[k][0].indicator, outcomes[k][i].indicator) << what;
        }
    }
  }
  useavx2 = processorhasavx2();
  useavx512 = processorhasavx512();
  restartsettings();
}
