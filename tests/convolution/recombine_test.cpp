// Recombination and carry: residue vectors made by direct column sums modulo each prime are
// joined and carried into the limbs of the product, checked against GMP.
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/modint.h"
#include "convolution/productsum.h"
#include "convolution/recombine.h"
#include "convolutiontesting.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using namespace convolutiontesting;

// The n residues of the columns of a * b modulo moduli[prime] (zero beyond the last column).
limbs residues(const limbs& a, const limbs& b, int prime, uint32_t n) {
  const uint64_t m = moduli[prime];
  limbs column(n, 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j)
      column[i + j] = modadd(column[i + j], modmul(a[i], b[j], m), m);
  return column;
}

struct recombined {
  limbs words; // the first count words of R0 afterwards
  int32_t indicator;
};

recombined runrecombine(const limbs& a, const limbs& b, uint32_t n, uint32_t count) {
  auto r0 = makestore(residues(a, b, 0, n));
  auto r1 = makestore(residues(a, b, 1, n));
  auto r2 = makestore(residues(a, b, 2, n));
  const int32_t indicator = recombine(r0.get(), r1.get(), r2.get(), count);
  return {readstore(r0.get(), count), indicator};
}

// The limbs of a * b.
limbs product(const limbs& a, const limbs& b) {
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  tompz(x, a);
  tompz(y, b);
  mpz_mul(x, x, y);
  limbs p = frommpz(x);
  mpz_clears(x, y, nullptr);
  return p;
}

} // namespace

// (Base^3 - 1)(Base^7 - 1): indicator 1, first limb Base - 1, then the remaining limbs and zeros.
TEST(Recombine, AllLimbsBaseMinusOne) {
  const limbs a(3, Base - 1), b(7, Base - 1);
  const recombined r = runrecombine(a, b, 16, 16);
  EXPECT_EQ(r.indicator, 1);
  limbs expected = {Base - 1, Base - 1, Base - 2, Base - 1, Base - 1, Base - 1, Base - 1, 0, 0, 1};
  EXPECT_EQ(expected, product(a, b));
  expected.resize(16, 0);
  EXPECT_EQ(r.words, expected);
}

// count = 0 leaves R0 unchanged and reports no carry.
TEST(Recombine, CountZeroChangesNothing) {
  std::mt19937_64 random(testseed());
  const limbs a = randomlimbs(5, random), b = randomlimbs(6, random);
  auto r0 = makestore(residues(a, b, 0, 12));
  auto r1 = makestore(residues(a, b, 1, 12));
  auto r2 = makestore(residues(a, b, 2, 12));
  EXPECT_EQ(recombine(r0.get(), r1.get(), r2.get(), 0), 0);
  EXPECT_EQ(readstore(r0.get(), 12), residues(a, b, 0, 12));
}

// Exact limbs for every count that covers all columns, the leading limbs within the bound of the
// dropped carries for shorter counts; radix 10 and radix 2; stores in memory and on disk with
// blocks shorter than the vector (several blocks from the end, and a carry insertion that
// crosses blocks).
TEST(Recombine, AgreesWithGmp) {
  struct setting {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
  };
  const setting settings[] = {
      {"defaults", {}},
      {"small blocks on disk",
       {{"MEMORYTRESHOLD", "16"}, {"BLOCKSIZE", "5"}, {"MAXBLOCKSIZE", "56"}}}};
  std::mt19937_64 random(testseed());
  for (int32_t radix : {10, 2}) {
    radixguard guard(radix);
    for (const setting& s : settings) {
      restartsettings(s.environment);
      for (int round = 0; round < 40; ++round) {
        const auto asize = static_cast<uint32_t>(1 + random() % 30);
        const auto bsize = static_cast<uint32_t>(1 + random() % 30);
        limbs a = randomlimbs(asize, random), b = randomlimbs(bsize, random);
        if (round % 4 == 0) std::fill(a.begin(), a.end(), Base - 1);
        const uint32_t n = asize + bsize + static_cast<uint32_t>(random() % 5);
        const uint32_t full = asize + bsize - 1;
        const uint32_t count = round % 2 ? full + static_cast<uint32_t>(random() % (n - full + 1))
                                         : static_cast<uint32_t>(1 + random() % full);
        const recombined r = runrecombine(a, b, n, count);
        const limbs p = product(a, b);
        const std::string what = std::string(s.name) + ", radix " + std::to_string(radix) +
                                 ", asize " + std::to_string(asize) + ", bsize " +
                                 std::to_string(bsize) + ", n " + std::to_string(n) + ", count " +
                                 std::to_string(count);
        if (count >= full) {
          ASSERT_EQ(r.indicator, p.size() == asize + bsize ? 1 : 0) << what;
          for (uint32_t i = 0; i < count; ++i) {
            const uint64_t expected = i < p.size() ? p[i] : 0;
            ASSERT_EQ(r.words[i], expected) << what << ", index " << i;
          }
        } else {
          // The dropped columns add at most min(asize, bsize) (Base - 1) in units of the last
          // column kept.
          mpz_t exact, got, bound;
          mpz_inits(exact, got, bound, nullptr);
          tompz(exact, p);
          mpz_ui_pow_ui(bound, Base, full - count + r.indicator);
          mpz_fdiv_q(exact, exact, bound);
          tompz(got, r.words);
          mpz_sub(exact, exact, got);
          mpz_set_ui(bound, std::min(asize, bsize));
          mpz_mul_ui(bound, bound, Base);
          EXPECT_GE(mpz_sgn(exact), 0) << what;
          EXPECT_LE(mpz_cmp(exact, bound), 0) << what;
          ASSERT_NE(r.words[0], 0u) << what;
          mpz_clears(exact, got, bound, nullptr);
        }
      }
    }
  }
  restartsettings();
}

// Columns given as their words: random columns up to 1000 Base^2 in magnitude after a first one
// below Base, non-negative or of either sign (two's complement), counts from 1 to 13 and 37 (so
// that the vector groups leave columns to the portable code at the start); radix 10 and 2, the
// AVX2 and the portable conversion; against the sum of the columns by GMP.
TEST(Recombine, ColumnWordsAgreeWithGmp) {
  std::mt19937_64 random(testseed());
  const bool hasavx2 = processorhasavx2();
  mpz_t value, column, t, w;
  mpz_inits(value, column, t, w, nullptr);
  for (int32_t radix : {10, 2}) {
    radixguard guard(radix);
    for (bool vector : {true, false}) {
      useavx2 = vector && hasavx2;
      for (bool signedsum : {false, true}) {
        for (uint32_t count = 1; count <= 37; count = count == 13 ? 37 : count + 1) {
          limbs words[3] = {limbs(count), limbs(count), limbs(count)};
          mpz_set_ui(value, 0);
          for (uint32_t k = 0; k < count; ++k) {
            // column k: below Base at k = 0, else below 1000 Base^2.
            mpz_set_ui(column, Base);
            if (k > 0) {
              mpz_mul_ui(column, column, Base);
              mpz_mul_ui(column, column, 1000);
            }
            mpz_set_ui(t, random());
            mpz_mul_2exp(t, t, 64);
            mpz_add_ui(t, t, random());
            mpz_mul_2exp(t, t, 64);
            mpz_add_ui(t, t, random());
            mpz_fdiv_r(column, t, column);
            if (signedsum && random() % 2) mpz_neg(column, column);
            mpz_mul_ui(value, value, Base);
            mpz_add(value, value, column);
            mpz_fdiv_r_2exp(t, column, 192);
            for (auto& word : words) {
              mpz_fdiv_r_2exp(w, t, 64);
              word[k] = mpz_get_ui(w);
              mpz_fdiv_q_2exp(t, t, 64);
            }
          }
          auto r0 = makestore(words[0]), r1 = makestore(words[1]), r2 = makestore(words[2]);
          bool negative = false;
          const int32_t indicator =
              recombinewords(r0.get(), r1.get(), r2.get(), count, signedsum, negative);
          // The magnitude in count limbs, or its first count of count + 1.
          mpz_abs(t, value);
          if (indicator) mpz_fdiv_q_ui(t, t, Base);
          const limbs got = readstore(r0.get(), count);
          mpz_set_ui(w, 0);
          for (uint64_t limb : got) {
            mpz_mul_ui(w, w, Base);
            mpz_add_ui(w, w, limb);
          }
          const std::string what = "radix " + std::to_string(radix) + (vector ? ", AVX2" : "") +
                                   (signedsum ? ", signed" : "") + ", count " +
                                   std::to_string(count);
          EXPECT_EQ(mpz_cmp(w, t), 0) << what;
          EXPECT_EQ(negative, mpz_sgn(value) < 0) << what;
        }
      }
    }
  }
  useavx2 = hasavx2;
  mpz_clears(value, column, t, w, nullptr);
}

namespace {

// Columns of a carry in blocks: their words (two's complement modulo 2^192) and residues.
struct columnset {
  limbs words[3];
  limbs residue[3];
};

// The count columns column(k, c) gives (k from the first column to the last).
template <class F> columnset makecolumns(uint32_t count, F column) {
  columnset set;
  mpz_t c, t, w;
  mpz_inits(c, t, w, nullptr);
  for (uint32_t k = 0; k < count; ++k) {
    column(k, c);
    mpz_fdiv_r_2exp(t, c, 192);
    for (auto& word : set.words) {
      mpz_fdiv_r_2exp(w, t, 64);
      word.push_back(mpz_get_ui(w));
      mpz_fdiv_q_2exp(t, t, 64);
    }
    for (int p = 0; p < 3; ++p) set.residue[p].push_back(mpz_fdiv_ui(c, moduli[p]));
  }
  mpz_clears(c, t, w, nullptr);
  return set;
}

struct carried {
  limbs words;
  int32_t indicator;
  bool negative;
  bool operator==(const carried&) const = default;
};

carried carry(const limbs (&x)[3], bool words, bool signedsum) {
  auto r0 = makestore(x[0]), r1 = makestore(x[1]), r2 = makestore(x[2]);
  const auto count = static_cast<uint32_t>(x[0].size());
  bool negative = false;
  int32_t indicator;
  if (words)
    indicator = recombinewords(r0.get(), r1.get(), r2.get(), count, signedsum, negative);
  else if (signedsum)
    indicator = recombinesigned(r0.get(), r1.get(), r2.get(), count, negative);
  else
    indicator = recombine(r0.get(), r1.get(), r2.get(), count);
  return {readstore(r0.get(), count), indicator, negative};
}

} // namespace

// The carry in blocks, one per thread, each fixed up from the block above, gives the limbs of one
// thread: a carry and a borrow that ripple through every block (to Base^count and to -1), and
// random columns up to the largest (2^31 Base^2 - 1, signed or not); column words and residues,
// radix 10 and 2.
TEST(Recombine, CarryInBlocksForEveryThreadCount) {
  constexpr uint32_t COUNT = 70001;
  restartsettings({{"MEMORYTRESHOLD", "1048576"}}); // the vectors in memory
  const bool hasavx2 = processorhasavx2(), hasavx512 = processorhasavx512();
  enum kind { ripplecarry, rippleborrow, randomcolumns, randomsigned };
  std::mt19937_64 random(testseed());
  gmp_randstate_t draw;
  gmp_randinit_default(draw);
  gmp_randseed_ui(draw, random());
  mpz_t largest;
  mpz_init(largest);
  for (int32_t radix : {10, 2}) {
    radixguard guard(radix);
    mpz_set_ui(largest, Base);
    mpz_mul_ui(largest, largest, Base);
    mpz_mul_2exp(largest, largest, 31); // one above the largest column
    for (kind k : {ripplecarry, rippleborrow, randomcolumns, randomsigned}) {
      const bool signedsum = k == rippleborrow || k == randomsigned;
      const columnset c = makecolumns(COUNT, [&](uint32_t i, mpz_t column) {
        const bool last = i == COUNT - 1;
        if (k == ripplecarry) mpz_set_ui(column, last ? Base : Base - 1);
        if (k == rippleborrow) mpz_set_si(column, last ? -1 : 0);
        if (k == randomcolumns || k == randomsigned) mpz_urandomm(column, draw, largest);
        if (k == randomsigned && random() % 2) mpz_neg(column, column);
      });
      for (bool words : {true, false}) {
        const limbs(&x)[3] = words ? c.words : c.residue;
        const carried one = carry(x, words, signedsum);
        const std::string what = "case " + std::to_string(k) + (words ? ", words" : ", residues") +
                                 ", radix " + std::to_string(radix);
        const auto zeros = std::count(one.words.begin(), one.words.end(), uint64_t{0});
        if (k == ripplecarry) {
          EXPECT_EQ(one.indicator, 1) << what;
          EXPECT_EQ(one.words[0], 1u) << what;
          EXPECT_EQ(zeros, COUNT - 1) << what;
        }
        if (k == rippleborrow) {
          EXPECT_TRUE(one.negative) << what;
          EXPECT_EQ(one.words.back(), 1u) << what;
          EXPECT_EQ(zeros, COUNT - 1) << what;
        }
        // Each carry kernel in blocks: AVX-512, AVX2 and portable where the processor has them.
        for (int kernel = 0; kernel < 3; ++kernel) {
          useavx512 = kernel == 0 && hasavx512;
          useavx2 = kernel < 2 && hasavx2;
          for (uint32_t threads : THREADCOUNTS) {
            threadcount use(threads);
            EXPECT_TRUE(carry(x, words, signedsum) == one)
                << what << ", kernel " << kernel << ", " << threads << " threads";
          }
        }
        useavx512 = hasavx512;
        useavx2 = hasavx2;
      }
    }
  }
  mpz_clear(largest);
  gmp_randclear(draw);
  restartsettings();
}
