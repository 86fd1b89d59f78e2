// Product checks: residues modulo the check prime against GMP; a corrupted pointwise product
// stops the run with "product check failed" and leaves no scratch file, on each engine (the
// double-precision lanes, the 64-bit primes in memory, the disk transforms), in a signed sum of
// products (whole, cut, folded, folded and cut) and in a sum on kept transforms; a corrupted limb
// of a short limb product (whole or truncated) stops it from CHECKEDSHORTER limbs on; with the
// checks off the same fault passes unseen.
#include "convolution/productcheck.h"

#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/doubletransform.h"
#include "convolution/keptransform.h"
#include "convolution/productsum.h"
#include "convolution/residueavx512.h"
#include "convolutiontesting.h"
#include "core/columnproduct.h"
#include "core/limbproduct.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace vastreal_internal;

namespace {

using namespace convolutiontesting;

// The residues of random numbers and of the largest limbs, in radix 10, radix 2 (a Base above
// the check prime) and radix 7, against GMP: by the portable steps and, where the processor has
// AVX-512 IFMA, by the eight-lane kernel (from VECTORRESIDUEFROM limbs; whole blocks and a rest).
TEST(ProductCheckTest, ResiduesAgreeWithGmp) {
  std::mt19937_64 random(testseed());
  for (bool eightlanes : {false, true}) {
    if (eightlanes && !processorhasavx512()) continue;
    useavx512 = eightlanes;
    for (int32_t radix : {10, 2, 7}) {
      radixguard guard(radix);
      const std::optional<checkcontext> c = productchecks();
      ASSERT_TRUE(c.has_value());
      EXPECT_EQ(c->m, (uint64_t{1} << 61) - c->k);
      // Sizes 5, 33 and 4096 all of the largest limb (the sums of a step or a block at their
      // largest).
      constexpr auto from = static_cast<uint32_t>(VECTORRESIDUEFROM);
      constexpr auto block = static_cast<uint32_t>(RESIDUEBLOCK);
      for (uint32_t size :
           {1u, 3u, 4u, 5u, 16u, 33u, 1000u, from, from + block - 1, 4096u, 40000u}) {
        limbs v = randomlimbs(size, random);
        if (size == 5 || size == 33 || size == 4096) std::fill(v.begin(), v.end(), Base - 1);
        mpz_t z;
        mpz_init(z);
        tompz(z, v);
        const uint64_t want = mpz_fdiv_ui(z, c->m);
        mpz_clear(z);
        auto s = makestore(v);
        EXPECT_EQ(storeresidue(*c, s.get(), size), want)
            << "radix " << radix << " size " << size << " eight lanes " << eightlanes;
      }
      const uint64_t top = ~uint64_t{0};
      for (uint64_t x : {uint64_t{0}, c->m - 1, c->m, top})
        EXPECT_EQ(checkmul(*c, x, top),
                  static_cast<uint64_t>(static_cast<unsigned __int128>(x) * top % c->m));
    }
  }
  useavx512 = processorhasavx512();
}

// The residue of column words (x0 + x1 2^64 + x2 2^128, signed ones in two's complement) against
// GMP, for every remainder of the four columns a step, with negative columns among the signed.
TEST(ProductCheckTest, ColumnWordResiduesAgreeWithGmp) {
  std::mt19937_64 random(testseed());
  const std::optional<checkcontext> c = productchecks();
  ASSERT_TRUE(c.has_value());
  for (bool signedsum : {false, true})
    for (uint64_t count : {1u, 4u, 7u, 13u}) {
      std::vector<uint64_t> x[3];
      for (auto& words : x) words.resize(count);
      mpz_t want, column, base;
      mpz_inits(want, column, base, nullptr);
      mpz_set_str(base, std::to_string(Base).c_str(), 10);
      for (uint64_t i = 0; i < count; ++i) {
        x[0][i] = random();
        x[1][i] = random();
        x[2][i] = random() >> 20;                   // within the columns' range
        if (signedsum && i % 2) x[2][i] = ~x[2][i]; // negative
        mpz_set_ui(column, x[2][i]);
        mpz_mul_2exp(column, column, 64);
        mpz_add_ui(column, column, x[1][i]);
        mpz_mul_2exp(column, column, 64);
        mpz_add_ui(column, column, x[0][i]);
        if (signedsum && x[2][i] >> 63) {
          mpz_t wrap;
          mpz_init_set_ui(wrap, 1);
          mpz_mul_2exp(wrap, wrap, 192);
          mpz_sub(column, column, wrap);
          mpz_clear(wrap);
        }
        mpz_mul(want, want, base);
        mpz_add(want, want, column);
      }
      mpz_fdiv_r_ui(want, want, c->m);
      EXPECT_EQ(
          columnresidue(*c, 0, x[0].data(), x[1].data(), x[2].data(), count, false, signedsum),
          mpz_get_ui(want))
          << "count " << count << " signed " << signedsum;
      mpz_clears(want, column, base, nullptr);
    }
}

struct enginecase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool doubles; // the double-precision lanes, else the 64-bit primes
  bool disktransforms = false; // the product's length beyond the workspace
};

const enginecase ENGINES[] = {
    {"DoubleLanes", {}, true},
    {"WidePrimes", {}, false},
    {"DiskTransforms",
     {{"MAXBLOCKSIZE", "32768"}, {"MEMORYTRESHOLD", "1024"}, {"BLOCKSIZE", "256"}},
     false,
     true},
    // Records above the threshold in pieces of the workspace: a piece per prime and one more,
    // and one piece in all (b's transforms through a scratch file).
    {"WorkspacePieces", {{"MEMORYTRESHOLD", "1024"}}, true},
    {"OneWorkspacePiece", {{"MAXBLOCKSIZE", "49152"}, {"MEMORYTRESHOLD", "1024"}}, true},
};

class ProductCheckDeathTest : public testing::TestWithParam<enginecase> {
protected:
  void SetUp() override {
    if (GetParam().doubles && !processorhasfma()) GTEST_SKIP() << "no FMA";
    restartsettings(GetParam().environment);
    usedoubletransforms = GetParam().doubles;
  }
  void TearDown() override {
    restartsettings();
    usedoubletransforms = processorhasfma();
  }
};

// A product of 3000 by 2000 limbs with one word of a pointwise product swapped: the product
// (all its limbs, or its first 2500 with the columns below read before the carry) and the
// square stop before their limbs are used, their pass records and operands on disk removed.
TEST_P(ProductCheckDeathTest, CorruptedPointwiseProductStops) {
  std::mt19937_64 random(testseed());
  const limbs a = randomlimbs(3000, random), b = randomlimbs(2000, random);
  const uint64_t n = transformlength(5000);
  if (GetParam().disktransforms)
    ASSERT_GT(n, Maxblocksize);
  else
    ASSERT_LE(n, Maxblocksize);
  int32_t indicator;
  for (uint32_t resultsize : {5000u, 2500u}) {
    const auto product = [&](bool fault) {
      auto sa = makestore(a);
      auto sb = makestore(b);
      if (fault) armproductfault(7);
      delete convolution(sa.get(), sb.get(), resultsize, 3000, 2000, n, indicator);
    };
    product(false);
    EXPECT_DEATH(product(true), "Assertion failed at convolut line [0-9]+: product check failed")
        << "resultsize " << resultsize;
  }
  const auto square = [&](bool fault) {
    auto sa = makestore(a);
    if (fault) armproductfault(1000);
    delete autoconvolution(sa.get(), 3100, 3000, transformlength(6000), indicator);
  };
  square(false);
  EXPECT_DEATH(square(true), "Assertion failed at convolut line [0-9]+: product check failed");
  EXPECT_TRUE(scratchfiles().empty());
}

// A signed sum a c - b d at an offset, in memory, or with its operands in scratch files and its
// arrays in the workspace where that holds them (in a workspace of three arrays the first two
// passes' results wait in scratch files): at its full length with every column carried
// or the first 900, and folded into 1536 columns (168 columns wrap and are put back, the tails
// read from the files), carried whole or cut to 900 limbs (its last 168 columns then lie past
// the batch's arrays); checked clean, and stopped with the fault in its accumulated transform,
// no scratch file left.
TEST_P(ProductCheckDeathTest, CorruptedSumOfProductsStops) {
  std::mt19937_64 random(testseed());
  const limbs a = randomlimbs(900, random), b = randomlimbs(700, random),
              c = randomlimbs(800, random), d = randomlimbs(1000, random);
  auto sa = makestore(a);
  auto sb = makestore(b);
  auto sc = makestore(c);
  auto sd = makestore(d);
  const bool ondisk = !GetParam().environment.empty();
  if (ondisk)
    for (datastore* s : {sa.get(), sb.get(), sc.get(), sd.get()}) s->changelocation(DISK);
  const productterm terms[] = {{sa.get(), 900, 0, sc.get(), 800, 1},
                               {sb.get(), 700, 5, sd.get(), 1000, -1}};
  struct sumcase {
    uint64_t n;
    uint32_t resultsize;
  };
  for (const sumcase& k :
       {sumcase{2048, 1800}, sumcase{2048, 900}, sumcase{1536, 1800}, sumcase{1536, 900}}) {
    const uint64_t n = k.n;
    const uint32_t resultsize = k.resultsize;
    productsum s = {0, 2, resultsize};
    if (ondisk && !productsumsfit(terms, &s, 1, n)) continue;
    const auto sum = [&](bool fault) {
      productsum s = {0, 2, resultsize};
      if (fault) armproductfault(3);
      productsums(terms, &s, 1, n);
      delete s.result;
    };
    sum(false);
    EXPECT_DEATH(sum(true), "Assertion failed at convolut line [0-9]+: product check failed")
        << "n " << n << " resultsize " << resultsize;
  }
  sa.reset();
  sb.reset();
  sc.reset();
  sd.reset();
  EXPECT_TRUE(scratchfiles().empty());
}

// Sums of products on kept transforms: b c + a d or b c - a d (negative), the second term's
// 4999 columns against the first's 2499 (aligned at the top), carried whole or cut to 2500 limbs;
// checked clean, and stopped with one word of the accumulated product swapped, no scratch file
// left.
TEST_P(ProductCheckDeathTest, CorruptedKeptSumStops) {
  std::mt19937_64 random(testseed());
  limbs a = randomlimbs(3000, random), b = randomlimbs(1500, random), c = randomlimbs(1000, random),
        d = randomlimbs(2000, random);
  // Leading limbs that make b c - a d negative.
  a[0] = d[0] = Base - 1;
  b[0] = c[0] = 1;
  const uint64_t n = transformlength(5000);
  struct keptsum {
    int32_t sign;
    uint32_t resultsize;
  };
  for (const keptsum& k : {keptsum{-1, 5000}, keptsum{-1, 2500}, keptsum{1, 2500}}) {
    const auto sum = [&](bool fault) {
      auto sa = makestore(a), sb = makestore(b), sc = makestore(c), sd = makestore(d);
      withengine(n, 2 * columnbound(3000, 2000), k.sign < 0, [&](const auto& engine) {
        using E = std::decay_t<decltype(engine)>;
        keptransform<E> s = keptransform<E>(engine, sb.get(), 1500, n)
                                .times(keptransform<E>(engine, sc.get(), 1000, n));
        const keptransform<E> x(engine, sa.get(), 3000, n), y(engine, sd.get(), 2000, n);
        if (fault) armproductfault(7);
        s.accumulate(x, y, k.sign);
        int32_t indicator;
        bool negative;
        delete std::move(s).limbs(k.resultsize, indicator, negative);
        EXPECT_EQ(negative, k.sign < 0);
      });
    };
    sum(false);
    EXPECT_DEATH(sum(true), "Assertion failed at convolut line [0-9]+: product check failed")
        << "sign " << k.sign << " resultsize " << k.resultsize;
  }
  EXPECT_TRUE(scratchfiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ProductCheckDeathTest, testing::ValuesIn(ENGINES),
                         [](const auto& info) { return std::string(info.param.name); });

// Short limb products with one limb of the result swapped: a whole product (limbproduct) and one
// truncated to its upper columns (columnproducttop) stop when the shorter operand has
// CHECKEDSHORTER limbs or more; below that they are not checked and the fault passes.
TEST(ProductCheckDeathTest, CorruptedLimbProductStops) {
  std::mt19937_64 random(testseed());
  struct shortcase {
    uint32_t na, nb;
  };
  for (const shortcase& k : {shortcase{150, 150}, shortcase{1000, CHECKEDSHORTER},
                             shortcase{1000, CHECKEDSHORTER - 1}, shortcase{40, 40}}) {
    const limbs a = randomlimbs(k.na, random), b = randomlimbs(k.nb, random);
    const bool checked = std::min(k.na, k.nb) >= CHECKEDSHORTER;
    std::vector<uint64_t> product(k.na + k.nb), scratch(limbproductscratch(k.na, k.nb));
    const uint32_t from = (k.na + k.nb) / 2;
    const auto whole = [&](bool fault) {
      if (fault) armproductfault(k.na / 2);
      limbproduct(product.data(), a.data(), k.na, b.data(), k.nb, scratch.data());
    };
    const auto top = [&](bool fault) {
      if (fault) armproductfault(3);
      columnproducttop(product.data(), a.data(), k.na, b.data(), k.nb, from);
    };
    for (const auto& form : {std::function<void(bool)>(whole), std::function<void(bool)>(top)}) {
      form(false);
      const limbs good = product;
      if (checked) {
        EXPECT_DEATH(form(true), "Assertion failed at convolut line [0-9]+: product check failed")
            << k.na << " x " << k.nb;
      } else {
        form(true);
        EXPECT_NE(product, good) << k.na << " x " << k.nb;
      }
    }
  }
}

// With PRODUCTCHECK=0 the same fault gives a wrong product and no stop: the checks were what
// caught it.
TEST(ProductCheckTest, OffLetsTheFaultThrough) {
  restartsettings({{"PRODUCTCHECK", "0"}});
  EXPECT_FALSE(productchecks().has_value());
  std::mt19937_64 random(testseed());
  const limbs a = randomlimbs(3000, random), b = randomlimbs(2000, random);
  auto sa = makestore(a), sb = makestore(b);
  int32_t indicator;
  const uint64_t n = transformlength(5000);
  std::unique_ptr<datastore> good(convolution(sa.get(), sb.get(), 5000, 3000, 2000, n, indicator));
  armproductfault(7);
  std::unique_ptr<datastore> bad(convolution(sa.get(), sb.get(), 5000, 3000, 2000, n, indicator));
  EXPECT_NE(readstore(good.get(), 5000), readstore(bad.get(), 5000));
  restartsettings();
  EXPECT_TRUE(productchecks().has_value());
}

} // namespace
