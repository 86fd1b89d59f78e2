// The double-precision transforms: which batches they take, the column values they give back
// at the edges of their range, and products of operands whose limbs are all Base - 1 up to the
// longest length (the products of random limbs are checked against GMP through productsums and
// the convolution tests).
#include "convolution/doubletransform.h"

#include "config/radix.h"
#include "config/transformlength.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/productengine.h"
#include "convolutiontesting.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace vastreal_internal;

namespace {

long double primeproduct() {
  return static_cast<long double>(DOUBLEPRIMES[0]) * DOUBLEPRIMES[1] * DOUBLEPRIMES[2];
}

uint64_t asword(double x) {
  uint64_t w;
  std::memcpy(&w, &x, sizeof w);
  return w;
}

uint64_t modword(const mpz_t x, uint64_t m) {
  mpz_t r;
  mpz_init(r);
  mpz_set_ui(r, m);
  mpz_fdiv_r(r, x, r);
  const uint64_t w = mpz_get_ui(r);
  mpz_clear(r);
  return w;
}

} // namespace

TEST(Doubletransforms, LengthsAndBoundsTheyTake) {
  const long double q = primeproduct();
  // The carry's limit in radix 10, below the four primes' product.
  const long double carried = 0x1p31L * static_cast<long double>(Base) * Base;
  struct row {
    uint64_t n;
    long double bound;
    bool signedsum;
    int primes;
  } rows[] = {
      {64, 1, false, 3},
      {96, 1, true, 3},
      {DOUBLEMAXLENGTH, 1, false, 3},
      {uint64_t{1} << 25, 1, true, 3},
      {3 << 20, 1, false, 3},
      {32, 1, false, 0},                // too short
      {uint64_t{1} << 26, 1, false, 0}, // too long: no root of that order
      {2 * DOUBLEMAXLENGTH, 1, false, 0},
      {80, 1, false, 0},  // neither 2^k nor 3 2^k
      {320, 1, false, 0}, // 5 2^6
      {1024, q * 0.99L, false, 3},
      {1024, q * 0.99L, true, 4}, // a signed sum has half the room
      {1024, q * 0.49L, true, 3},
      {1024, q, false, 4},
      {DOUBLEMAXLENGTH, q * 2, true, 4},
      {1024, carried * 0.99L, true, 4},
      {1024, carried, false, 0},
      {uint64_t{1} << 26, q * 2, false, 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(doubleprimesfor(r.n, r.bound, r.signedsum), r.primes)
        << r.n << " " << static_cast<double>(r.bound / q) << " Q, signed " << r.signedsum;
}

// Column values c from 0 to Q - 1 (unsigned) and from -(Q - 1) / 2 to (Q - 1) / 2 (signed), Q
// the product of three or of four primes, given as the residues an inverse transform leaves
// (c n modulo each prime, anywhere in (-2p, 2p)), come back as the words of c (modulo 2^192).
TEST(Doubletransforms, ColumnValuesAtTheEdgesOfTheirRange) {
  if (!processorhasfma()) GTEST_SKIP() << "no AVX2 and FMA";
  constexpr uint64_t n = 64;
  mpz_t q, half, c, t;
  mpz_inits(q, half, c, t, nullptr);
  for (int primes : {3, 4})
    for (bool signedsum : {false, true}) {
      mpz_set_ui(q, 1);
      for (int k = 0; k < primes; ++k) mpz_mul_ui(q, q, DOUBLEPRIMES[k]);
      mpz_fdiv_q_2exp(half, q, 1);
      // The values: the ends of the range and their neighbours, and values around 2^k.
      std::vector<std::vector<uint64_t>> r(NDOUBLEPRIMES, std::vector<uint64_t>(n));
      mpz_t values[n];
      for (uint64_t i = 0; i < n; ++i) {
        mpz_init(values[i]);
        const uint64_t kind = i % 8, step = i / 8;
        if (signedsum) {
          // -(Q - 1) / 2 + step, (Q - 1) / 2 - step, -step, step, then +-2^(64 + 10 step).
          switch (kind) {
          case 0:
            mpz_neg(values[i], half);
            mpz_add_ui(values[i], values[i], step);
            break;
          case 1:
            mpz_sub_ui(values[i], half, step);
            break;
          case 2:
            mpz_set_si(values[i], -static_cast<long>(step));
            break;
          case 3:
            mpz_set_ui(values[i], step);
            break;
          case 4:
            mpz_ui_pow_ui(values[i], 2, 64 + 10 * step);
            mpz_neg(values[i], values[i]);
            break;
          default:
            mpz_ui_pow_ui(values[i], 2, 60 + 11 * step);
            break;
          }
        } else {
          switch (kind) {
          case 0:
            mpz_sub_ui(values[i], q, 1 + step);
            break;
          case 1:
            mpz_add_ui(values[i], half, step);
            break;
          case 2:
            mpz_sub_ui(values[i], half, step);
            break;
          case 3:
            mpz_set_ui(values[i], step);
            break;
          default:
            mpz_ui_pow_ui(values[i], 2, 60 + 11 * step);
            mpz_sub_ui(values[i], values[i], kind);
            break;
          }
        }
        for (int k = 0; k < primes; ++k) {
          const uint64_t p = DOUBLEPRIMES[k];
          mpz_mul_ui(t, values[i], n);
          const uint64_t residue = modword(t, p);
          // Spread over (-2p, 2p): residue - p, residue, residue + p in turn.
          const int64_t shift = static_cast<int64_t>(i % 3) - 1;
          r[k][i] = asword(static_cast<double>(residue) +
                           static_cast<double>(shift) * static_cast<double>(p));
        }
      }
      uint64_t* const words[NDOUBLEPRIMES] = {r[0].data(), r[1].data(), r[2].data(), r[3].data()};
      doubletocolumns(words, primes, n, n, signedsum);
      for (uint64_t i = 0; i < n; ++i) {
        // c modulo 2^192, word by word.
        mpz_fdiv_r_2exp(t, values[i], 192);
        for (int k = 0; k < 3; ++k) {
          mpz_fdiv_r_2exp(c, t, 64);
          EXPECT_EQ(r[k][i], mpz_get_ui(c)) << primes << " primes, column " << i << " word " << k
                                            << (signedsum ? ", signed" : "");
          mpz_fdiv_q_2exp(t, t, 64);
        }
        mpz_clear(values[i]);
      }
    }
  mpz_clears(q, half, c, t, nullptr);
}

namespace {

using convolutiontesting::limbs;

// The limbs of (Base^a - 1)(Base^b - 1) = Base^(a + b) - Base^a - Base^b + 1 for a <= b: a - 1
// limbs Base - 1, one Base - 2, b - a limbs Base - 1, a - 1 zeros and a 1.
limbs allmaxproduct(uint32_t a, uint32_t b) {
  limbs v;
  v.reserve(size_t{a} + b);
  v.insert(v.end(), a - 1, Base - 1);
  v.push_back(Base - 2);
  v.insert(v.end(), b - a, Base - 1);
  v.insert(v.end(), a - 1, 0);
  v.push_back(1);
  return v;
}

// The product of asize and bsize limbs Base - 1 on the double-precision primes (three or four, as
// withengine takes them), whose columns
// reach min(asize, bsize) (Base - 1)^2, limb for limb against the closed form and, with
// againstwide, against the 64-bit primes.
void checkallmax(uint32_t asize, uint32_t bsize, bool againstwide) {
  const uint64_t n = transformlength(uint64_t{asize} + bsize);
  const uint32_t resultsize = asize + bsize;
  const long double bound = columnbound(asize, bsize);
  ASSERT_TRUE(doubleengine::serves(n, bound, false) || widedoubleengine::serves(n, bound, false))
      << "n " << n << ", Maxblocksize " << Maxblocksize;
  auto a = convolutiontesting::makestore(limbs(asize, Base - 1));
  auto b = convolutiontesting::makestore(limbs(bsize, Base - 1));
  const auto product = [&] {
    int32_t indicator = -1;
    std::unique_ptr<datastore> r(
        convolution(a.get(), b.get(), resultsize, asize, bsize, n, indicator));
    EXPECT_EQ(indicator, 1);
    return convolutiontesting::readstore(r.get(), resultsize);
  };
  const limbs doubles = product();
  const limbs expected = allmaxproduct(std::min(asize, bsize), std::max(asize, bsize));
  const auto first = std::mismatch(doubles.begin(), doubles.end(), expected.begin());
  EXPECT_TRUE(first.first == doubles.end())
      << "n " << n << ", asize " << asize << ", bsize " << bsize << ": limb "
      << first.first - doubles.begin() << " is " << *first.first << ", not " << *first.second;
  if (!againstwide) return;
  usedoubletransforms = false;
  const limbs wide = product();
  usedoubletransforms = true;
  EXPECT_TRUE(wide == doubles) << "n " << n << ": the 64-bit primes give other limbs";
}

class DoubleengineTest : public testing::Test {
protected:
  void SetUp() override {
    if (!processorhasfma() || !processorhasavx2()) GTEST_SKIP() << "no AVX2 and FMA";
  }
  void TearDown() override {
    restartsettings();
    usedoubletransforms = processorhasfma();
  }
};

} // namespace

// Lengths whose spans and thirds take their twiddles from the short tables, in radix 10 and
// radix 2 (Base = 2^63, the widest limbs).
TEST_F(DoubleengineTest, AllLimbsBaseMinusOneOnLongLengths) {
  restartsettings({{"RAMSIZE", "268435456"}, {"MEMORYTRESHOLD", "16777216"}});
  struct row {
    int32_t radix;
    uint32_t asize, bsize; // lengths 2^20 and 3 2^19
  } rows[] = {{10, 400000, 600000}, {10, 700000, 800000}, {2, 786432, 786432}};
  for (const row& r : rows) {
    radixguard guard(r.radix);
    checkallmax(r.asize, r.bsize, true);
    if (HasFatalFailure()) return;
  }
}

// The longest length, 3 2^25, with columns near Q (14e6 (10^19 - 1)^2 = 0.98 Q) on three
// primes, and a balanced product at 2^25 (columns 1.2 Q) on four: about a minute and 6 GB, so it
// runs only with VASTREAL_LONGTESTS=1 in the environment.
TEST_F(DoubleengineTest, AllLimbsBaseMinusOneAtTheLongestLength) {
  if (!std::getenv("VASTREAL_LONGTESTS")) GTEST_SKIP() << "set VASTREAL_LONGTESTS=1 to run it";
  restartsettings({{"RAMSIZE", "1073741824"}, {"MEMORYTRESHOLD", "134217728"}});
  constexpr uint32_t shorter = 14000000, half = 1 << 24;
  struct row {
    uint32_t asize, bsize;
  } rows[] = {{shorter, static_cast<uint32_t>(DOUBLEMAXLENGTH - shorter)}, {half, half}};
  for (const row& r : rows) {
    checkallmax(r.asize, r.bsize, true);
    if (HasFatalFailure()) return;
  }
}
