// Disk transforms of the double-precision primes: a product formed on disk (both forward
// transforms, the pointwise product, the inverse) gives the residues of the in-memory kernels'
// product for every prime, for matrices of power-of-two and 3 * 2^k lengths, operands that fill
// the vector or leave rows of zeros, and block limits that bend the matrix's shape.
#include "config/settings.h"
#include "convolution/diskdoubletransform.h"
#include "convolution/doubleprimes.h"
#include "convolution/doubletransform.h"
#include "storage/datastore.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// The residue in [0, p) of a kernel's word (a double).
uint64_t residue(uint64_t word, uint64_t p) {
  const auto v = static_cast<int64_t>(std::llround(std::bit_cast<double>(word)));
  const auto q = static_cast<int64_t>(p);
  return static_cast<uint64_t>(((v % q) + q) % q);
}

// count random words, zeros after them up to n.
std::vector<uint64_t> operand(uint64_t count, uint64_t n, std::mt19937_64& random) {
  std::vector<uint64_t> v(n, 0);
  for (uint64_t i = 0; i < count; ++i) v[i] = random();
  return v;
}

// The product's residues by the in-memory kernels, before the factor 1/n.
std::vector<uint64_t> inmemory(const std::vector<uint64_t>& x, uint64_t xcount,
                               const std::vector<uint64_t>& y, uint64_t ycount, int prime) {
  const uint64_t n = x.size();
  std::vector<uint64_t> a(n), b(n);
  doubleproducttransform(a.data(), x.data(), 0, xcount, prime, n);
  doubleproducttransform(b.data(), y.data(), 0, ycount, prime, n);
  doublemultiplyinto(a.data(), a.data(), b.data(), n, prime, 0);
  doubleinverseproducttransform(a.data(), prime, n);
  return a;
}

// The same through the scratch files of two stores.
std::vector<uint64_t> ondisk(const std::vector<uint64_t>& x, uint64_t xcount,
                             const std::vector<uint64_t>& y, uint64_t ycount, int prime) {
  const uint64_t n = x.size();
  datastore a(static_cast<uint32_t>(n), nullptr, DISK, false);
  datastore b(static_cast<uint32_t>(n), nullptr, DISK, false);
  scratchstream fa = a.openfile(), fb = b.openfile();
  fa.write(0, x.data(), n);
  fb.write(0, y.data(), n);
  diskdoubletransform(fa, prime, xcount, n);
  diskdoubletransform(fb, prime, ycount, n);
  std::vector<uint64_t> u(n), v(n);
  fa.read(0, u.data(), n);
  fb.read(0, v.data(), n);
  doublemultiplyinto(u.data(), u.data(), v.data(), n, prime, 0);
  fa.write(0, u.data(), n);
  inversediskdoubletransform(fa, prime, n);
  fa.read(0, u.data(), n);
  b.closefile();
  a.closefile();
  return u;
}

// The same in fewer sweeps: the column passes from the operands' stores (x in memory or in a
// file, y in a file), the fused row sweep, the inverse column pass; square: x times x.
std::vector<uint64_t> fused(const std::vector<uint64_t>& x, uint64_t xcount,
                            const std::vector<uint64_t>& y, uint64_t ycount, int prime,
                            bool xinmemory, bool square) {
  const uint64_t n = x.size();
  const auto words = static_cast<uint32_t>(n);
  datastore sx(static_cast<uint32_t>(xcount), nullptr, xinmemory ? MEMORY : DISK, false);
  if (xinmemory)
    std::copy(x.begin(), x.begin() + static_cast<int64_t>(xcount), sx.data);
  else
    sx.openfile().write(0, x.data(), xcount);
  datastore sy(static_cast<uint32_t>(ycount), nullptr, DISK, false);
  sy.openfile().write(0, y.data(), ycount);
  datastore a(words, nullptr, DISK, false), b(words, nullptr, DISK, false);
  diskdoublecolumns(&sx, static_cast<uint32_t>(xcount), a.openfile(), prime, n);
  if (!square) diskdoublecolumns(&sy, static_cast<uint32_t>(ycount), b.openfile(), prime, n);
  diskdoubleproductrows(a.openfile(), b.openfile(), square, prime, n);
  inversediskdoublecolumns(a.openfile(), prime, n);
  std::vector<uint64_t> u(n);
  a.openfile().read(0, u.data(), n);
  return u;
}

struct productcase {
  uint64_t n, blockwords, xcount, ycount;
};
const productcase PRODUCTCASES[] = {
    {4096, 128, 4096, 4096},              // the smallest matrix, 64 x 64, rows of half a block
    {8192, 4096, 4096, 4000},             // half of the rows zero, columns of the shortest length
    {12288, 256, 6000, 12288},            // 3 * 2^12: rows of 3 * 2^5
    {6144, 128, 6144, 3000},              // rows of 3 * 2^5 do not fit: columns of 3 * 2^5
    {3 << 15, 1 << 16, 1, 3 << 14},       // a single word times a long operand
    {1 << 17, 1 << 12, 1 << 16, 1 << 16}, // rows as long as a block
    {3 << 15, 3 << 12, 3 << 14, 3 << 14}, // a block of 3 * 2^j words: padded rows, full width
};

// Words that differ as residues of prime, and the first of them, as a message ("" when none).
std::string differences(const std::vector<uint64_t>& got, const std::vector<uint64_t>& expected,
                        int prime) {
  const uint64_t p = DOUBLEPRIMES[prime];
  uint64_t wrong = 0, first = 0;
  for (uint64_t i = 0; i < got.size(); ++i)
    if (residue(got[i], p) != residue(expected[i], p) && wrong++ == 0) first = i;
  if (wrong == 0) return "";
  return std::to_string(wrong) + " words differ from " + std::to_string(first);
}

} // namespace

TEST(DiskDoubleTransform, ProductsEqualTheInMemoryKernels) {
  if (!processorhasfma()) GTEST_SKIP() << "no FMA";
  std::mt19937_64 random(testseed());
  for (const productcase& c : PRODUCTCASES) {
    restartsettings({{"MAXBLOCKSIZE", std::to_string(8 * c.blockwords)}});
    ASSERT_TRUE(diskdoubleserves(c.n)) << c.n;
    const std::vector<uint64_t> x = operand(c.xcount, c.n, random);
    const std::vector<uint64_t> y = operand(c.ycount, c.n, random);
    for (int prime = 0; prime < NDOUBLEPRIMES; ++prime) {
      const std::vector<uint64_t> expected = inmemory(x, c.xcount, y, c.ycount, prime);
      ASSERT_EQ(differences(ondisk(x, c.xcount, y, c.ycount, prime), expected, prime), "")
          << "n " << c.n << " prime " << prime;
    }
  }
  restartsettings();
}

TEST(DiskDoubleTransform, FusedProductsEqualTheInMemoryKernels) {
  if (!processorhasfma()) GTEST_SKIP() << "no FMA";
  std::mt19937_64 random(testseed() + 1);
  for (const productcase& c : PRODUCTCASES) {
    restartsettings({{"MAXBLOCKSIZE", std::to_string(8 * c.blockwords)}});
    const std::vector<uint64_t> x = operand(c.xcount, c.n, random);
    const std::vector<uint64_t> y = operand(c.ycount, c.n, random);
    for (int prime = 0; prime < NDOUBLEPRIMES; ++prime) {
      const std::vector<uint64_t> product = inmemory(x, c.xcount, y, c.ycount, prime);
      const std::vector<uint64_t> square = inmemory(x, c.xcount, x, c.xcount, prime);
      for (bool xinmemory : {false, true}) {
        // A store in memory holds at most a block (and its array then comes from the heap).
        if (xinmemory && (c.xcount > Memorytreshold || c.xcount > Maxblocksize)) continue;
        ASSERT_EQ(differences(fused(x, c.xcount, y, c.ycount, prime, xinmemory, false), product,
                              prime),
                  "")
            << "n " << c.n << " prime " << prime << " x in memory " << xinmemory;
        ASSERT_EQ(differences(fused(x, c.xcount, y, c.ycount, prime, xinmemory, true), square,
                              prime),
                  "")
            << "square, n " << c.n << " prime " << prime << " x in memory " << xinmemory;
      }
    }
  }
  restartsettings();
}

TEST(DiskDoubleTransform, NoMatrixWhereTheBlockOrLengthIsTooShort) {
  struct {
    uint64_t n, blockwords;
    bool serves;
  } cases[] = {
      {4096, 128, true},
      {4096, 64, false},          // rows of 64 words need a block of 128 (a row of each operand)
      {2048, 1 << 12, false},     // shorter than 64 x 64
      {uint64_t{5} << 20, 1 << 20, false}, // not a length of the primes
      {DOUBLEMAXLENGTH, 1 << 20, true},
      {2 * DOUBLEMAXLENGTH, 1 << 20, false},
  };
  for (const auto& c : cases) {
    restartsettings({{"MAXBLOCKSIZE", std::to_string(8 * c.blockwords)}});
    EXPECT_EQ(diskdoubleserves(c.n), c.serves) << c.n << " " << c.blockwords;
  }
  restartsettings();
}
