// Sums of products by shared transforms: random signed sums of two products at offsets, a
// square and shared operands, against GMP with every column formed; the same in radix 2.
#include "convolution/productsum.h"

#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/doubletransform.h"
#include "convolutiontesting.h"
#include "core/multiply.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace vastreal_internal;

namespace {

using limbs = std::vector<uint64_t>;

// z = the integer whose limbs (radix Base, most significant first) are v, times Base^shift.
void tompz(mpz_t z, const limbs& v, uint32_t shift) {
  mpz_set_ui(z, 0);
  for (uint64_t limb : v) {
    mpz_mul_ui(z, z, Base);
    mpz_add_ui(z, z, limb);
  }
  mpz_t scale;
  mpz_init(scale);
  mpz_ui_pow_ui(scale, Base, shift);
  mpz_mul(z, z, scale);
  mpz_clear(scale);
}

std::unique_ptr<datastore> makestore(const limbs& v) {
  auto s = std::make_unique<datastore>(static_cast<uint32_t>(v.size()), nullptr, MEMORY, false);
  std::copy(v.begin(), v.end(), s->prepareblock(0, static_cast<uint32_t>(v.size())));
  s->storeblock();
  return s;
}

limbs randomlimbs(uint32_t n, std::mt19937_64& random, bool full) {
  limbs v(n);
  for (uint64_t& limb : v) limb = full ? Base - 1 : random() % Base;
  v[0] = std::max<uint64_t>(v[0], 1);
  return v;
}

// The sum's limbs as productsums leaves them against the exact sum (all columns formed, the
// first column of weight Base^(n - 1)).
void expectsum(const productsum& s, const mpz_t exact, uint64_t n, const std::string& what) {
  mpz_t want, got, magnitude;
  mpz_inits(want, got, magnitude, nullptr);
  mpz_set(want, exact);
  if (s.indicator) mpz_fdiv_q_ui(want, want, Base); // the last column fell out
  const uint64_t* words = s.result->fetchblock(0, static_cast<uint32_t>(n));
  tompz(got, limbs(words, words + n), 0);
  s.result->dropblock();
  if (s.negative) mpz_neg(got, got);
  EXPECT_EQ(mpz_cmp(got, want), 0)
      << what << ", indicator " << s.indicator << ", negative " << s.negative;
  mpz_clears(want, got, magnitude, nullptr);
}

} // namespace

// The shortest transform length below n that the batch can fold to: every overflow within the
// shorter operand of its term (n itself when there is none).
uint64_t shortestfold(const productterm* terms, uint32_t nterms, uint64_t n) {
  for (;;) {
    const uint64_t shorter = shortertransformlength(n);
    if (shorter < 2) return n;
    for (uint32_t i = 0; i < nterms; ++i) {
      const uint64_t end = uint64_t{terms[i].offset} + terms[i].asize + terms[i].bsize - 1;
      if (end > shorter && end - shorter >= std::min(terms[i].asize, terms[i].bsize)) return n;
    }
    n = shorter;
  }
}

// x y +- z w with z w at an offset, every limb random or Base - 1, radix 10 and 2; the result
// may be negative. With the transform length that holds every column, and folded to the
// shortest length that can be folded (tails multiplied directly or, from 65 limbs, by
// transforms); by each engine the processor has: the double-precision transforms, the 64-bit
// primes with AVX2 and the portable code.
TEST(Productsums, SignedSumsAtOffsets) {
  std::mt19937_64 random(testseed());
  const bool hasavx2 = processorhasavx2(), hasfma = processorhasfma();
  enum engine { DOUBLE, AVX2, PORTABLE };
  const char* names[] = {", double", ", AVX2", ", portable"};
  for (const auto& [radix, mode] :
       {std::pair{10, DOUBLE}, {10, AVX2}, {10, PORTABLE}, {2, DOUBLE}, {2, AVX2}, {2, PORTABLE}}) {
    useavx2 = mode != PORTABLE && hasavx2;
    usedoubletransforms = mode == DOUBLE && hasfma;
    radixguard guard(radix);
    for (int round = 0; round < 80; ++round) {
      const bool full = round % 3 == 0;
      const uint32_t most = round % 4 == 3 ? 400 : 40;
      const auto size = [&] { return static_cast<uint32_t>(1 + random() % most); };
      const uint32_t nx = size(), ny = size(), nz = size(), nw = size();
      const auto offset = static_cast<uint32_t>(random() % 10);
      const int32_t sign = round % 2 ? -1 : 1;
      const limbs x = randomlimbs(nx, random, full), y = randomlimbs(ny, random, full);
      const limbs z = randomlimbs(nz, random, full), w = randomlimbs(nw, random, full);
      // One spare column in front, as for a carry of the sum.
      const uint32_t columns = 1 + std::max(nx + ny - 1, offset + nz + nw - 1);
      const uint64_t n = transformlength(columns + 1);
      auto sx = makestore(x), sy = makestore(y), sz = makestore(z), sw = makestore(w);
      const productterm terms[2] = {{sx.get(), nx, 1, sy.get(), ny, 1},
                                    {sz.get(), nz, 1 + offset, sw.get(), nw, sign}};
      mpz_t exact, other, v;
      mpz_inits(exact, other, v, nullptr);
      tompz(exact, x, 0);
      tompz(other, y, static_cast<uint32_t>(n - 1 - (nx + ny - 1)));
      mpz_mul(exact, exact, other);
      tompz(other, z, 0);
      tompz(v, w, static_cast<uint32_t>(n - 1 - (offset + nz + nw - 1)));
      mpz_mul(other, other, v);
      if (sign > 0)
        mpz_add(exact, exact, other);
      else
        mpz_sub(exact, exact, other);
      for (uint64_t length : {n, shortestfold(terms, 2, n)}) {
        productsum sums[1] = {{0, 2, static_cast<uint32_t>(n)}};
        productsums(terms, sums, 1, length);
        expectsum(sums[0], exact, n,
                  "radix " + std::to_string(radix) + ", sizes " + std::to_string(nx) + " " +
                      std::to_string(ny) + " " + std::to_string(nz) + " " + std::to_string(nw) +
                      ", offset " + std::to_string(offset) + ", sign " + std::to_string(sign) +
                      ", transform length " + std::to_string(length) + names[mode]);
        delete sums[0].result;
      }
      mpz_clears(exact, other, v, nullptr);
    }
  }
  useavx2 = hasavx2;
  usedoubletransforms = hasfma;
}

// Two sums in one batch sharing an operand, and a square: x y + x x and x x.
TEST(Productsums, SharedOperandsAndSquares) {
  std::mt19937_64 random(testseed());
  const limbs x = randomlimbs(30, random, false), y = randomlimbs(25, random, false);
  auto sx = makestore(x), sy = makestore(y);
  const uint64_t n = 64;
  const productterm terms[3] = {{sx.get(), 30, 1, sy.get(), 25, 1},
                                {sx.get(), 30, 1, sx.get(), 30, 1},
                                {sx.get(), 30, 0, sx.get(), 30, 1}};
  productsum sums[2] = {{0, 2, static_cast<uint32_t>(n)}, {2, 1, static_cast<uint32_t>(n)}};
  productsums(terms, sums, 2, n);
  mpz_t xy, xx, exact;
  mpz_inits(xy, xx, exact, nullptr);
  tompz(xy, x, 0);
  tompz(xx, y, 0);
  mpz_mul(xy, xy, xx); // x y: 54 columns
  tompz(xx, x, 0);
  mpz_mul(xx, xx, xx); // x x: 59 columns
  mpz_t scale;
  mpz_init(scale);
  mpz_ui_pow_ui(scale, Base, n - 1 - 54);
  mpz_mul(exact, xy, scale);
  mpz_ui_pow_ui(scale, Base, n - 1 - 59);
  mpz_addmul(exact, xx, scale);
  expectsum(sums[0], exact, n, "x y + x x");
  mpz_ui_pow_ui(scale, Base, n - 59);
  mpz_mul(exact, xx, scale);
  expectsum(sums[1], exact, n, "x x");
  delete sums[0].result;
  delete sums[1].result;
  mpz_clears(xy, xx, exact, scale, nullptr);
}

// A memo of x's transforms: filled by x y, taken by x z and by the square x x at the same length
// (full, and folded with tails both direct and by transforms), on each engine the processor has;
// every result is the batch's without the memo word for word, and the memo follows the length,
// the engine and x's limb count. A batch without x leaves it as it was.
TEST(Productsums, MemoGivesTheWordsOfTheBatch) {
  restartsettings({{"MEMORYTRESHOLD", "65536"}});
  std::mt19937_64 random(testseed());
  const bool hasavx2 = processorhasavx2(), hasfma = processorhasfma();
  const auto words = [](const productsum& s, uint64_t n) {
    const uint64_t* w = s.result->fetchblock(0, static_cast<uint32_t>(n));
    limbs v(w, w + n);
    s.result->dropblock();
    return v;
  };
  for (const auto& [doubled, avx2] : {std::pair{true, true}, {false, true}, {false, false}}) {
    usedoubletransforms = doubled && hasfma;
    useavx2 = avx2 && hasavx2;
    for (const auto& [nx, ny, nz] : {std::tuple{300u, 290u, 280u}, {40u, 30u, 35u},
                                     {1500u, 1400u, 1450u}, {520u, 600u, 600u}}) {
      const limbs x = randomlimbs(nx, random, false), y = randomlimbs(ny, random, true);
      const limbs z = randomlimbs(nz, random, false);
      auto sx = makestore(x), sy = makestore(y), sz = makestore(z);
      const productterm xy[1] = {{sx.get(), nx, 0, sy.get(), ny, 1}};
      const productterm xz[1] = {{sx.get(), nx, 0, sz.get(), nz, 1}};
      const productterm xx[1] = {{sx.get(), nx, 0, sx.get(), nx, 1}};
      const productterm yz[1] = {{sy.get(), ny, 0, sz.get(), nz, 1}};
      const uint64_t full = transformlength(nx + std::max(ny, nz));
      for (uint64_t n : {full, shortestfold(xy, 1, full)}) {
        transformmemo memo;
        memo.store = sx.get();
        memo.count = nx;
        const std::string what = "sizes " + std::to_string(nx) + " " + std::to_string(ny) +
                                 " " + std::to_string(nz) + ", length " + std::to_string(n) +
                                 (doubled ? ", double" : avx2 ? ", AVX2" : ", portable");
        const uint32_t r = static_cast<uint32_t>(n);
        for (const productterm* terms : {xy, xz, xx, yz}) {
          memo.fill = terms == xy;
          productsum with[1] = {{0, 1, r}}, without[1] = {{0, 1, r}};
          productsums(terms, with, 1, n, &memo);
          productsums(terms, without, 1, n);
          EXPECT_TRUE(words(with[0], n) == words(without[0], n)) << what;
          EXPECT_EQ(with[0].indicator, without[0].indicator) << what;
          EXPECT_EQ(memo.n, n) << what;
          EXPECT_NE(memo.engine, -1) << what;
          delete with[0].result;
          delete without[0].result;
        }
        // Another limb count of x is another operand: nothing taken (or kept, fill unset).
        memo.count = nx - 1;
        memo.fill = false;
        const productterm cut[1] = {{sx.get(), nx - 1, 0, sz.get(), nz, 1}};
        productsum with[1] = {{0, 1, r}}, without[1] = {{0, 1, r}};
        productsums(cut, with, 1, n, &memo);
        productsums(cut, without, 1, n);
        EXPECT_TRUE(words(with[0], n) == words(without[0], n)) << what << ", x cut";
        EXPECT_EQ(memo.madecount, nx) << what;
        delete with[0].result;
        delete without[0].result;
      }
    }
  }
  useavx2 = hasavx2;
  usedoubletransforms = hasfma;
  restartsettings();
}

// A memo made at a longer length than a later product's own: the batch length follows the memo
// where its transforms make that cheaper (x z after x y, as x t after u x in a division step),
// and the leading limbs are those of the product at its own length without the memo.
TEST(Productsums, MemoLengthGivesTheSameLimbs) {
  std::mt19937_64 random(testseed());
  const bool hasfma = processorhasfma();
  for (bool doubled : {true, false}) {
    usedoubletransforms = doubled && hasfma;
    const uint32_t nx = 1000, ny = 1000, nz = 500, R = 1200;
    const limbs x = randomlimbs(nx, random, false), y = randomlimbs(ny, random, false);
    const limbs z = randomlimbs(nz, random, true);
    auto sx = makestore(x), sy = makestore(y), sz = makestore(z);
    const productterm xy[1] = {{sx.get(), nx, 0, sy.get(), ny, 1}};
    const productterm xz[1] = {{sx.get(), nx, 0, sz.get(), nz, 1}};
    transformmemo memo;
    memo.store = sx.get();
    memo.count = nx;
    memo.fill = true;
    productsum first[1] = {{0, 1, R}};
    productsums(xy, first, 1, 2048, &memo);
    delete first[0].result;
    memo.fill = false;
    const uint64_t own = batchlength(xz, 1, 1);
    ASSERT_LT(own, 2048u);
    ASSERT_EQ(batchlength(xz, 1, 1, &memo), 2048u);
    productsum with[1] = {{0, 1, R}}, without[1] = {{0, 1, R}};
    productsums(xz, with, 1, 2048, &memo);
    productsums(xz, without, 1, own);
    const uint64_t* a = with[0].result->fetchblock(0, R);
    const limbs got(a, a + R);
    with[0].result->dropblock();
    const uint64_t* b = without[0].result->fetchblock(0, R);
    EXPECT_TRUE(got == limbs(b, b + R)) << (doubled ? "double" : "64-bit");
    without[0].result->dropblock();
    EXPECT_EQ(with[0].indicator, without[0].indicator);
    delete with[0].result;
    delete without[0].result;
  }
  usedoubletransforms = hasfma;
}

// Long products, where the transforms split into cache blocks and the radix-3 pass has long
// thirds, with operands within the lower half (or two thirds) of the length and beyond it: x y
// in one sum against GMP, by the double-precision transforms and by the 64-bit primes, random
// limbs and limbs of Base - 1.
TEST(Productsums, LongProductsByEachEngine) {
  restartsettings({{"MEMORYTRESHOLD", "65536"}});
  std::mt19937_64 random(testseed());
  const bool hasfma = processorhasfma();
  for (const auto& [nx, ny] :
       {std::pair{4000u, 4000u}, {5000u, 7000u}, {9000u, 9000u}, {200u, 7000u}, {500u, 4500u}}) {
    for (bool full : {false, true}) {
      const limbs x = randomlimbs(nx, random, full), y = randomlimbs(ny, random, full);
      auto sx = makestore(x), sy = makestore(y);
      // A spare column in front for the carry, as above.
      const uint64_t n = transformlength(nx + ny + 1);
      const productterm terms[1] = {{sx.get(), nx, 1, sy.get(), ny, 1}};
      mpz_t exact, other;
      mpz_inits(exact, other, nullptr);
      tompz(exact, x, 0);
      tompz(other, y, static_cast<uint32_t>(n - 1 - (nx + ny - 1)));
      mpz_mul(exact, exact, other);
      for (bool doubled : {true, false}) {
        usedoubletransforms = doubled && hasfma;
        productsum sums[1] = {{0, 1, static_cast<uint32_t>(n)}};
        productsums(terms, sums, 1, n);
        expectsum(sums[0], exact, n,
                  "sizes " + std::to_string(nx) + " " + std::to_string(ny) +
                      (full ? ", limbs Base - 1" : "") + (doubled ? ", double" : ", 64-bit"));
        delete sums[0].result;
      }
      mpz_clears(exact, other, nullptr);
    }
  }
  usedoubletransforms = hasfma;
  restartsettings();
}

// Lengths whose longest spans and thirds take their twiddles from two short tables (2^17 and
// 3 2^15 words): the double-precision transforms give the limbs the 64-bit primes give.
TEST(Productsums, EnginesAgreeOnLongestSpans) {
  if (!processorhasfma()) GTEST_SKIP() << "no AVX2 and FMA";
  restartsettings({{"MEMORYTRESHOLD", "262144"}});
  std::mt19937_64 random(testseed());
  for (const auto& [nx, ny] : {std::pair{60000u, 65000u}, {40000u, 50000u}}) {
    const limbs x = randomlimbs(nx, random, false), y = randomlimbs(ny, random, false);
    auto sx = makestore(x), sy = makestore(y);
    const uint64_t n = transformlength(nx + ny + 1);
    const productterm terms[1] = {{sx.get(), nx, 1, sy.get(), ny, 1}};
    std::vector<limbs> results;
    for (bool doubled : {true, false}) {
      usedoubletransforms = doubled;
      productsum sums[1] = {{0, 1, static_cast<uint32_t>(n)}};
      productsums(terms, sums, 1, n);
      const uint64_t* words = sums[0].result->fetchblock(0, static_cast<uint32_t>(n));
      results.emplace_back(words, words + n);
      sums[0].result->dropblock();
      delete sums[0].result;
    }
    EXPECT_TRUE(results[0] == results[1]) << "length " << n;
  }
  usedoubletransforms = true;
  restartsettings();
}

// Batches on the worker pool give the words of one thread: lengths whose passes run at once
// (one pass of radix 2, the matrix method, thirds of 3 2^k at once), operands long enough for
// the check's residues in blocks, a folded signed sum beside a product that shares an operand,
// and a square; by each engine the processor has. The results are compared word for word with
// one thread's.
TEST(Productsums, SameWordsForEveryThreadCount) {
  using convolutiontesting::threadcount;
  using convolutiontesting::THREADCOUNTS;
  restartsettings({{"MEMORYTRESHOLD", "1048576"}});
  std::mt19937_64 random(testseed());
  const bool hasfma = processorhasfma(), hasavx2 = processorhasavx2();
  const bool hasavx512 = processorhasavx512();
  struct batch {
    uint32_t nx, ny, nz; // x y - z w at an offset, and z x; nz = 0: x y alone; ny = 0: x x
  };
  for (const batch& b : {batch{3000, 2900, 0}, batch{20000, 0, 0}, batch{45000, 50000, 0},
                         batch{140000, 140000, 0}, batch{30000, 31000, 29000}}) {
    const limbs x = randomlimbs(b.nx, random, false);
    const limbs y = b.ny ? randomlimbs(b.ny, random, false) : x;
    const limbs z = randomlimbs(b.nz ? b.nz : 1, random, false);
    auto sx = makestore(x), sy = b.ny ? makestore(y) : nullptr, sz = makestore(z);
    datastore* py = b.ny ? sy.get() : sx.get();
    const uint32_t ny = b.ny ? b.ny : b.nx;
    std::vector<productterm> terms = {{sx.get(), b.nx, 1, py, ny, 1}};
    std::vector<productsum> sums = {{0, 1, b.nx + ny}};
    if (b.nz) {
      terms.push_back({sz.get(), b.nz, 7, py, ny, -1});
      terms.push_back({sx.get(), b.nx, 0, sz.get(), b.nz, 1});
      sums[0].count = 2;
      sums.push_back({2, 1, b.nx + b.nz});
    }
    const auto nterms = static_cast<uint32_t>(terms.size());
    const auto nsums = static_cast<uint32_t>(sums.size());
    const uint64_t n = batchlength(terms.data(), nterms, nsums);
    // Engines: double precision with AVX-512 and with AVX2 kernels, 64-bit primes with AVX2,
    // portable.
    for (int engine = 0; engine < 4; ++engine) {
      usedoubletransforms = engine < 2 && hasfma;
      useavx512 = engine == 0 && hasavx512;
      useavx2 = engine < 3 && hasavx2;
      // The words, indicator and sign of every sum.
      const auto run = [&] {
        std::vector<productsum> s = sums;
        productsums(terms.data(), s.data(), nsums, n);
        std::vector<limbs> words;
        for (productsum& r : s) {
          const uint64_t* w = r.result->fetchblock(0, r.resultsize);
          words.emplace_back(w, w + r.resultsize);
          words.back().push_back(static_cast<uint64_t>(r.indicator) + 2 * r.negative);
          r.result->dropblock();
          delete r.result;
        }
        return words;
      };
      const std::vector<limbs> one = run();
      for (uint32_t threads : THREADCOUNTS) {
        threadcount use(threads);
        EXPECT_TRUE(run() == one) << "sizes " << b.nx << " " << b.ny << " " << b.nz << ", length "
                                  << n << ", engine " << engine << ", " << threads << " threads";
      }
    }
  }
  usedoubletransforms = hasfma;
  useavx2 = hasavx2;
  useavx512 = hasavx512;
  restartsettings();
}
