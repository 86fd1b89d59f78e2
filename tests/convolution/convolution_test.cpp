// Convolution and squaring: products against GMP for sizes from 51 limbs to 10^5 limbs, with
// the transforms in memory and on disk, in radix 10 and radix 2; the squaring against the
// general product; the transform length limit.
#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"
#include "convolution/productsum.h"
#include "convolutiontesting.h"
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

using namespace convolutiontesting;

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

struct result {
  limbs words;
  int32_t indicator;
  uint32_t size;
};

// Runs convolution (or, with b null, autoconvolution) and takes its store apart.
result run(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize, uint32_t bsize) {
  const uint64_t n = transformlength(asize + bsize);
  int32_t indicator = -1;
  const size_t before = scratchfiles().size();
  std::unique_ptr<datastore> r(b ? convolution(a, b, resultsize, asize, bsize, n, indicator)
                                 : autoconvolution(a, resultsize, asize, n, indicator));
  // The pass records are gone; only the result may have a scratch file.
  EXPECT_EQ(scratchfiles().size(), before + (r->location == DISK));
  return {readstore(r.get(), resultsize), indicator, r->size};
}

std::string describe(const char* what, uint32_t asize, uint32_t bsize) {
  return std::string(what) + ": radix " + std::to_string(Basedigit) + ", asize " +
         std::to_string(asize) + ", bsize " + std::to_string(bsize) + ", Maxblocksize " +
         std::to_string(Maxblocksize) + ", Memorytreshold " + std::to_string(Memorytreshold);
}

// The full product of a and b (exact: resultsize = asize + bsize), against GMP; then the square
// of a by both routines against GMP and each other.
void checkproducts(uint32_t asize, uint32_t bsize, std::mt19937_64& random) {
  const limbs a = randomlimbs(asize, random), b = randomlimbs(bsize, random);
  auto sa = makestore(a), sb = makestore(b);
  const uint32_t full = asize + bsize;
  const result r = run(sa.get(), sb.get(), full, asize, bsize);
  const limbs p = product(a, b);
  const std::string what = describe("product", asize, bsize);
  ASSERT_GE(r.size, full) << what;
  ASSERT_EQ(r.indicator, p.size() == full ? 1 : 0) << what;
  for (uint32_t i = 0; i < full; ++i) {
    const uint64_t expected = i < p.size() ? p[i] : 0;
    ASSERT_EQ(r.words[i], expected) << what << ", index " << i;
  }

  const uint32_t square = 2 * asize;
  const result s = run(sa.get(), nullptr, square, asize, asize);
  const result t = run(sa.get(), sa.get(), square, asize, asize);
  const limbs q = product(a, a);
  const std::string swhat = describe("square", asize, asize);
  ASSERT_EQ(s.indicator, q.size() == square ? 1 : 0) << swhat;
  for (uint32_t i = 0; i < square; ++i) {
    const uint64_t expected = i < q.size() ? q[i] : 0;
    ASSERT_EQ(s.words[i], expected) << swhat << ", index " << i;
  }
  ASSERT_EQ(t.indicator, s.indicator) << swhat;
  ASSERT_EQ(t.words, s.words) << swhat;
}

struct settingcase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  uint32_t maxsize;      // largest operand in limbs
  bool portable = false; // the portable code also where the processor has AVX2
  bool wide = false;     // the 64-bit primes also where the processor has FMA
};
void PrintTo(const settingcase& c, std::ostream* os) {
  *os << c.name;
}

const settingcase SETTINGCASES[] = {
    // Transforms in memory; the pass records move to scratch files above 16384 words.
    {"InMemory", {}, 100000},
    // Transforms on the scratch files, in blocks of 4096 words.
    {"OnDisk",
     {{"MAXBLOCKSIZE", "32768"}, {"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     20000},
    // Rows longer than a block of 8 words: the disk transforms split by radix-2 passes.
    {"RowsLongerThanABlock", {{"MAXBLOCKSIZE", "64"}, {"MEMORYTRESHOLD", "16"}}, 600},
    // A threshold of 8 words and a workspace of 1024: the vectors in memory and the disk
    // transforms' blocks take the workspace while the transforms' tables are longer than the
    // threshold. Regression: a disk transform's table once competed with its block for the
    // workspace.
    {"SmallThreshold", {{"MEMORYTRESHOLD", "8"}, {"MAXBLOCKSIZE", "8192"}}, 3000},
    // A workspace of one word: the disk transforms run as radix-2 passes down to length 1.
    {"WorkspaceOfOneWord", {{"MAXBLOCKSIZE", "8"}}, 200},
    // The 64-bit primes with AVX2, in memory and with small blocks (records moving out).
    {"InMemoryWidePrimes", {}, 20000, false, true},
    {"SmallBlocksWidePrimes",
     {{"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     5000,
     false,
     true},
    // The element-wise products, transforms and recombination of the portable code.
    {"InMemoryPortable", {}, 20000, true},
    {"OnDiskPortable",
     {{"MAXBLOCKSIZE", "32768"}, {"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     5000,
     true},
};

class ConvolutionTest : public testing::TestWithParam<settingcase> {
protected:
  void SetUp() override {
    restartsettings(GetParam().environment);
    useavx2 = processorhasavx2() && !GetParam().portable;
    usedoubletransforms = processorhasfma() && !GetParam().wide;
  }
  void TearDown() override {
    restartsettings();
    useavx2 = processorhasavx2();
    usedoubletransforms = processorhasfma();
  }
};

// The sizes of one run: the smallest the multiplication sends here, unequal sizes, lengths
// 2^k and 3 * 2^k, and random sizes up to the case's limit.
std::vector<std::pair<uint32_t, uint32_t>> sizes(uint32_t maxsize, std::mt19937_64& random) {
  maxsize = std::max(maxsize, 100u);
  std::vector<std::pair<uint32_t, uint32_t>> v = {{51, 51}, {51, 77}, {64, 64}, {96, 95}};
  for (int i = 0; i < 3; ++i) {
    const auto x = static_cast<uint32_t>(51 + random() % (std::max(maxsize / 4, 52u) - 50));
    const auto y = static_cast<uint32_t>(51 + random() % (maxsize - 50));
    v.push_back({x, y});
  }
  v.push_back({maxsize, maxsize});
  return v;
}

} // namespace

TEST_P(ConvolutionTest, ProductsAgreeWithGmpInRadixTen) {
  std::mt19937_64 random(testseed());
  for (auto [asize, bsize] : sizes(GetParam().maxsize, random)) {
    checkproducts(asize, bsize, random);
    if (HasFatalFailure()) return;
  }
}

TEST_P(ConvolutionTest, ProductsAgreeWithGmpInRadixTwo) {
  radixguard guard(2);
  ASSERT_EQ(Base, uint64_t{1} << 63);
  std::mt19937_64 random(testseed() + 1);
  for (auto [asize, bsize] : sizes(GetParam().maxsize / 4, random)) {
    checkproducts(asize, bsize, random);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ConvolutionTest, testing::ValuesIn(SETTINGCASES),
                         [](const testing::TestParamInfo<settingcase>& info) {
                           return std::string(info.param.name);
                         });

// Records above the threshold within the workspace run in pieces of it: one piece per product
// (a length of the whole workspace), two, three (b's transform of the last pass through a
// scratch file) and four (one per prime and one for b's), with a piece more for the words of the
// operands on disk where it fits; operands on disk, in memory (below the threshold) or one of
// each; on one thread and on three.
TEST(Convolution, ProductsInPiecesOfTheWorkspaceAgreeWithGmp) {
  if (!processorhasfma() || !processorhasavx2()) GTEST_SKIP() << "no double-precision transforms";
  struct piececase {
    const char* workspace; // bytes
    uint32_t asize, bsize; // pieces: workspace words / transformlength(asize + bsize), at most 4
  };
  const piececase cases[] = {
      {"131072", 8000, 8000}, // 1 piece of 16384 words
      {"131072", 4500, 4500}, // 1 of 12288
      {"131072", 3000, 3000}, // 2 of 6144
      {"131072", 600, 5000},  // 2 of 6144, a in memory
      {"98304", 2000, 2000},  // 3 of 4096
      {"98304", 300, 3000},   // 3 of 4096, a in memory
      {"131072", 1500, 1300}, // 4 of 3072, and one for the operands' words
      {"131072", 300, 2000},  // 4 of 3072 and one for b's words, a in memory
      {"131072", 400, 700},   // 1536 words, both in memory
  };
  std::mt19937_64 random(testseed());
  for (uint32_t threads : {1u, 3u}) {
    const threadcount count(threads);
    for (const piececase& c : cases) {
      restartsettings({{"MAXBLOCKSIZE", c.workspace}, {"MEMORYTRESHOLD", "1024"},
                       {"BLOCKSIZE", "256"}});
      ASSERT_LE(transformlength(c.asize + c.bsize), Maxblocksize);
      checkproducts(c.asize, c.bsize, random);
      EXPECT_TRUE(scratchfiles().empty()) << describe("files left", c.asize, c.bsize);
      if (HasFatalFailure()) break;
    }
    restartsettings();
    if (HasFatalFailure()) return;
  }
}

// Products in pieces of the workspace whose columns reach just past a length the batch in memory
// folds them into (2^k or 3 2^k; tails up to 103 columns, whose own product takes 2^k or 3 2^k):
// the same limbs as the exact product, whole and cut, with one piece, two, three and four and
// the operands' words; operands on disk, in memory or one of each; squares; one thread and
// three; no scratch file left.
TEST(Convolution, FoldedProductsInPiecesOfTheWorkspaceAgreeWithGmp) {
  if (!processorhasfma() || !processorhasavx2()) GTEST_SKIP() << "no double-precision transforms";
  struct foldcase {
    const char* workspace; // bytes
    uint32_t asize, bsize;
  };
  const foldcase cases[] = {
      {"49152", 2100, 2030},  // 4129 columns into 4096 (tails' product 3 2^5): 1 piece
      {"98304", 2100, 2030},  // 2 pieces
      {"131072", 2100, 2030}, // 3 pieces (b's last transform through a scratch file)
      {"262144", 2100, 2030}, // 4 pieces and the operands' words
      {"98304", 600, 3600},   // 4199 into 4096 (tails' product 2^8), a in memory: 2 pieces
      {"262144", 1600, 1562}, // 3161 into 3072 (tails' product 3 2^6)
      {"65536", 540, 520},    // 1059 into 1024, both in memory
      {"262144", 520, 540},   // the same, 4 pieces
  };
  std::mt19937_64 random(testseed());
  for (uint32_t threads : {1u, 3u}) {
    const threadcount count(threads);
    for (const foldcase& c : cases) {
      restartsettings({{"MAXBLOCKSIZE", c.workspace}, {"MEMORYTRESHOLD", "1024"},
                       {"BLOCKSIZE", "256"}});
      const limbs a = randomlimbs(c.asize, random), b = randomlimbs(c.bsize, random);
      auto sa = makestore(a), sb = makestore(b);
      const std::string what = describe("folded", c.asize, c.bsize);
      for (auto [x, y, xsize, ysize] : {std::tuple{sa.get(), sb.get(), c.asize, c.bsize},
                                        std::tuple{sa.get(), sa.get(), c.asize, c.asize}}) {
        const productterm term = {x, xsize, 0, y, ysize, 1};
        ASSERT_LT(batchlength(&term, 1, 1), transformlength(xsize + ysize)) << what;
      }
      checkproducts(c.asize, c.bsize, random);
      // Cut: the leading limbs, short of the dropped columns' carry at most.
      const uint32_t cut = c.asize + c.bsize - 300;
      const result r = run(sa.get(), sb.get(), cut, c.asize, c.bsize);
      mpz_t exact, got, scale;
      mpz_inits(exact, got, scale, nullptr);
      tompz(exact, product(a, b));
      mpz_ui_pow_ui(scale, Base, c.asize + c.bsize - 1 - cut + r.indicator);
      mpz_fdiv_q(exact, exact, scale);
      tompz(got, r.words);
      mpz_sub(exact, exact, got);
      EXPECT_GE(mpz_sgn(exact), 0) << what;
      EXPECT_LE(mpz_cmp_ui(exact, uint64_t{std::min(c.asize, c.bsize)}), 0) << what;
      mpz_clears(exact, got, scale, nullptr);
      sa.reset();
      sb.reset();
      EXPECT_TRUE(scratchfiles().empty()) << what;
      if (HasFatalFailure()) break;
    }
    restartsettings();
    if (HasFatalFailure()) return;
  }
}

// A result cut short keeps the leading limbs of the product except for the carry the dropped
// columns would have brought: at most min(asize, bsize) (Base - 1) units of the last limb kept.
TEST(Convolution, ShortResultKeepsLeadingLimbs) {
  std::mt19937_64 random(testseed());
  const uint32_t asize = 300, bsize = 500;
  const limbs a = randomlimbs(asize, random), b = randomlimbs(bsize, random);
  auto sa = makestore(a), sb = makestore(b);
  mpz_t exact, got, scale;
  mpz_inits(exact, got, scale, nullptr);
  for (uint32_t resultsize : {1u, 2u, 52u, 400u, 797u}) {
    const result r = run(sa.get(), sb.get(), resultsize, asize, bsize);
    tompz(exact, product(a, b));
    mpz_ui_pow_ui(scale, Base, asize + bsize - 1 - resultsize + r.indicator);
    mpz_fdiv_q(exact, exact, scale);
    tompz(got, r.words);
    mpz_sub(exact, exact, got);
    EXPECT_GE(mpz_sgn(exact), 0) << "resultsize " << resultsize;
    mpz_set_ui(scale, std::min(asize, bsize));
    mpz_mul_ui(scale, scale, Base);
    EXPECT_LE(mpz_cmp(exact, scale), 0) << "resultsize " << resultsize;
    EXPECT_NE(r.words[0], 0u) << "resultsize " << resultsize;
  }
  mpz_clears(exact, got, scale, nullptr);
}

// A length above 2^31 stops before any pass record exists: operands with a block out would stop
// the first copy with "!gotdata", yet the length check comes first.
TEST(ConvolutionDeathTest, LengthAboveTheLimitStops) {
  datastore a(4, nullptr, MEMORY, true);
  const uint64_t n = uint64_t{3} << 30;
  int32_t indicator;
  EXPECT_DEATH(
      {
        a.fetchblock(0, 1);
        convolution(&a, &a, 1, 1, 1, n, indicator);
      },
      "Assertion failed at convolut line [0-9]+: n <= MAXTRANSFORMLENGTH");
  EXPECT_DEATH(
      {
        a.fetchblock(0, 1);
        autoconvolution(&a, 1, 1, n, indicator);
      },
      "Assertion failed at convolut line [0-9]+: n <= MAXTRANSFORMLENGTH");
  EXPECT_TRUE(scratchfiles().empty());
}

// 2^31 itself passes the check: the run goes on to the first copy, which stops on the operand's
// block (so no transform of that length is attempted).
TEST(ConvolutionDeathTest, LengthAtTheLimitPasses) {
  datastore a(4, nullptr, MEMORY, true);
  int32_t indicator;
  EXPECT_DEATH(
      {
        a.fetchblock(0, 1);
        convolution(&a, &a, 1, 1, 1, MAXTRANSFORMLENGTH, indicator);
      },
      "Assertion failed at datastru line [0-9]+: !gotdata");
  EXPECT_DEATH(
      {
        a.fetchblock(0, 1);
        autoconvolution(&a, 1, 1, MAXTRANSFORMLENGTH, indicator);
      },
      "Assertion failed at datastru line [0-9]+: !gotdata");
}
