// Disk transforms: the output order against a direct transform, inverse(forward(x)) == x for
// small block limits (including rows longer than a block and thirds on disk), the same order
// for every matrix shape, words outside the transformed range left alone, and the bytes each
// sweep moves.
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/disktransform.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "convolution/transform.h"
#include "storage/datastore.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// Words in a store's scratch file, reached through the store's stream.
class wordfile {
public:
  explicit wordfile(const std::vector<modint>& words)
      : store(static_cast<uint32_t>(words.size()), nullptr, DISK, false), fs(store.openfile()) {
    fs.write(0, words.data(), words.size());
  }
  std::vector<modint> words(uint64_t n) {
    std::vector<modint> result(n);
    fs.read(0, result.data(), n);
    return result;
  }

private:
  datastore store;

public:
  scratchstream fs;
};

std::vector<modint> randomvector(uint64_t n, std::mt19937_64& random) {
  std::vector<modint> v(n);
  for (modint& x : v) x = random() % modulus;
  return v;
}

// X[k] = sum_j x[j] w^(jk), w the forward root of order n, by O(n^2) arithmetic.
std::vector<modint> directtransform(const std::vector<modint>& x, modint g) {
  const uint64_t n = x.size();
  const modint w = rootofunity(modulus, g, n, 1);
  std::vector<modint> result(n);
  for (uint64_t k = 0; k < n; ++k) {
    const modint step = modpow(w, k);
    modint sum = 0, power = 1;
    for (uint64_t j = 0; j < n; ++j) {
      sum = modadd(sum, modmul(x[j], power, modulus), modulus);
      power = modmul(power, step, modulus);
    }
    result[k] = sum;
  }
  return result;
}

uint64_t rowcount(uint64_t n) {
  uint64_t rows = 1;
  while (rows * rows * 4 <= n) rows *= 2;
  return rows;
}

// The index k of X[k] held at position i of the power-of-two disk transform of length n with
// block limit b.
uint64_t diskindex(uint64_t i, uint64_t n, uint64_t b) {
  const uint64_t k = rowcount(n), l = n / k;
  if (l > b) return 2 * diskindex(i % (n / 2), n / 2, b) + i / (n / 2);
  return bitreverse(i % l, l) * k + bitreverse(i / l, k);
}

// The same for the in-memory order of a third.
uint64_t memoryindex(uint64_t i, uint64_t n) {
  const uint64_t k = rowcount(n), l = n / k;
  return bitreverse(i % l, l) * k + i / l;
}

// The largest power of two not above Maxblocksize.
uint64_t blocklimit() {
  uint64_t b = 1;
  while (2 * b <= Maxblocksize) b *= 2;
  return b;
}

// Settings giving the block limit b words (and, when asked, a small threshold).
void useblocklimit(uint64_t b, uint64_t threshold) {
  std::vector<std::pair<std::string, std::string>> settings = {
      {"MAXBLOCKSIZE", std::to_string(8 * b)}};
  if (threshold) settings.push_back({"MEMORYTRESHOLD", std::to_string(threshold)});
  restartsettings(settings);
  ASSERT_EQ(blocklimit(), b);
}

struct blockcase {
  const char* name;
  uint64_t blocklimit;     // B in words
  uint64_t memorytreshold; // 0: default
};
void PrintTo(const blockcase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint64_t> powersoftwo(uint64_t from, uint64_t to) {
  std::vector<uint64_t> v;
  for (uint64_t n = from; n <= to; n *= 2) v.push_back(n);
  return v;
}

const blockcase BLOCKCASES[] = {{"B1T1", 1, 1},     {"B2T2", 2, 2},         {"B4", 4, 0},
                                {"B8", 8, 0},       {"B8T4", 8, 4},         {"B16", 16, 0},
                                {"B64T16", 64, 16}, {"B131072", 1 << 17, 0}};

// The kernel choices to run: the portable code, and the AVX2 kernels where the processor has
// them.
std::vector<bool> kernelchoices() {
  if (processorhasavx2()) return {false, true};
  return {false};
}

class DiskTransformTest : public testing::TestWithParam<blockcase> {
protected:
  void SetUp() override { useblocklimit(GetParam().blocklimit, GetParam().memorytreshold); }
  void TearDown() override {
    useavx2 = processorhasavx2();
    restartsettings();
  }
  std::mt19937_64 random{testseed()};
};

std::string describe(const char* what, int prime, uint64_t n, uint64_t i, modint expected,
                     modint got) {
  return std::string(what) + (useavx2 ? " (AVX2)" : " (portable)") + ": prime " +
         std::to_string(prime) + ", N = " + std::to_string(n) +
         ", B = " + std::to_string(blocklimit()) + ", index " + std::to_string(i) + ", expected " +
         std::to_string(expected) + ", got " + std::to_string(got);
}

} // namespace

// For N = 16 the positions hold X[0], X[8], X[4], X[12], X[2], X[10], ... as listed.
TEST(DiskTransformOrder, ListedOrderForSixteen) {
  const uint64_t order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(diskindex(i, 16, 16), order[i]) << "i = " << i;

  usemodulus(moduli[0]);
  std::mt19937_64 random(testseed());
  const std::vector<modint> x = randomvector(16, random);
  const std::vector<modint> expected = directtransform(x, primitiveroots[0]);
  wordfile file(x);
  diskfourstep(modulus, primitiveroots[0], file.fs, 1, 16, 0);
  const std::vector<modint> got = file.words(16);
  for (uint64_t i = 0; i < 16; ++i)
    EXPECT_EQ(got[i], expected[order[i]])
        << describe("order", 0, 16, i, expected[order[i]], got[i]);
}

// Position i of the forward output holds X[index(i)], for powers of two and 3 * 2^k, thirds in
// memory or on disk, and rows longer than a block; for each prime.
TEST_P(DiskTransformTest, ForwardOrderAgainstDirectTransform) {
  const uint64_t b = blocklimit();
  std::vector<uint64_t> lengths = powersoftwo(2, 64);
  for (uint64_t n : powersoftwo(6, 96)) lengths.push_back(n);
  for (bool vector : kernelchoices())
    for (int prime = 0; prime < 3; ++prime) {
      useavx2 = vector;
      usemodulus(moduli[prime]);
      const modint g = primitiveroots[prime];
      for (uint64_t n : lengths) {
        const std::vector<modint> x = randomvector(n, random);
        const std::vector<modint> expected = directtransform(x, g);
        wordfile file(x);
        disktransform(modulus, g, file.fs, 1, n);
        const std::vector<modint> got = file.words(n);
        const uint64_t p = n & (0 - n);
        const bool thirdsinmemory = n != p && p <= b;
        for (uint64_t i = 0; i < n; ++i) {
          const uint64_t j = i % p;
          const uint64_t sub = thirdsinmemory ? memoryindex(j, p) : diskindex(j, p, b);
          const uint64_t k = n == p ? sub : 3 * sub + i / p;
          ASSERT_EQ(got[i], expected[k]) << describe("forward", prime, n, i, expected[k], got[i]);
        }
      }
    }
}

// inverse(forward(x)) == x, for the whole-file routines and for diskfourstep at an offset with
// the extra divisor 3 (then the result is x / 3).
TEST_P(DiskTransformTest, InverseRestoresInput) {
  std::vector<uint64_t> lengths = powersoftwo(1, 64);
  for (uint64_t n : powersoftwo(3, 96)) lengths.push_back(n);
  for (bool vector : kernelchoices())
    for (int prime = 0; prime < 3; ++prime) {
      useavx2 = vector;
      usemodulus(moduli[prime]);
      const modint g = primitiveroots[prime];
      for (uint64_t n : lengths) {
        const std::vector<modint> x = randomvector(n, random);
        wordfile file(x);
        disktransform(modulus, g, file.fs, 1, n);
        inversedisktransform(modulus, g, file.fs, -1, n);
        const std::vector<modint> got = file.words(n);
        for (uint64_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], x[i]) << describe("inverse", prime, n, i, x[i], got[i]);
      }
      const modint third = modinverse(3, modulus);
      for (uint64_t n : powersoftwo(1, 64)) {
        const std::vector<modint> x = randomvector(n + 10, random);
        wordfile file(x);
        diskfourstep(modulus, g, file.fs, 1, n, 5);
        inversediskfourstep(modulus, g, file.fs, -1, n, 5, 3);
        const std::vector<modint> got = file.words(n + 10);
        for (uint64_t i = 5; i < n + 5; ++i) {
          const modint expected = modmul(x[i], third, modulus);
          ASSERT_EQ(got[i], expected) << describe("divisor 3", prime, n, i, expected, got[i]);
        }
      }
    }
}

// The transforms write only words offset .. offset + N - 1 (and 0 .. N - 1 for the whole-file
// routines); lengths below 2 change nothing.
TEST_P(DiskTransformTest, WordsOutsideTheRangeStayUnchanged) {
  usemodulus(moduli[1]);
  const modint g = primitiveroots[1];
  const uint64_t before = 7, after = 9;
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{16}, uint64_t{64}}) {
    const std::vector<modint> x = randomvector(before + n + after, random);
    wordfile file(x);
    diskfourstep(modulus, g, file.fs, 1, n, before);
    std::vector<modint> got = file.words(x.size());
    for (uint64_t i = 0; i < x.size(); ++i) {
      if (i >= before && i < before + n && n >= 2) continue;
      ASSERT_EQ(got[i], x[i]) << describe("forward outside", 1, n, i, x[i], got[i]);
    }
    inversediskfourstep(modulus, g, file.fs, -1, n, before, 1);
    got = file.words(x.size());
    for (uint64_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(got[i], x[i]) << describe("inverse", 1, n, i, x[i], got[i]);
  }
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{48}}) {
    const std::vector<modint> x = randomvector(n + after, random);
    wordfile file(x);
    disktransform(modulus, g, file.fs, 1, n);
    inversedisktransform(modulus, g, file.fs, -1, n);
    const std::vector<modint> got = file.words(x.size());
    for (uint64_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(got[i], x[i]) << describe("whole file", 1, n, i, x[i], got[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockLimits, DiskTransformTest, testing::ValuesIn(BLOCKCASES),
                         [](const testing::TestParamInfo<blockcase>& info) {
                           return std::string(info.param.name);
                         });

// Any matrix shape gives the bit-reversed order of the one in-memory radix-2 transform: rows of
// a block or shorter (the cache size), column groups of one or several strips, one or several
// groups, for each prime and kernel, on one thread and with the reads overlapped on the pool's
// threads; and the inverse takes it back.
TEST(DiskTransformShapes, EveryShapeGivesTheBitReversedOrder) {
  struct {
    uint64_t blocklimit, cachel2bytes, n;
  } cases[] = {
      {2048, 1024, 4096},      // rows of 256, groups of 128 columns in 2 strips, 2 groups
      {1024, 1024, 1 << 15},   // rows of 256, groups of 8 columns, one strip each
      {4096, 262144, 1 << 14}, // rows of a block: 4 rows, groups of 1024 columns in one strip
      {64, 262144, 1 << 12},   // rows of a block, k = b: groups of one column
      {32, 262144, 1 << 12},   // rows longer than a block: radix-2 passes first
  };
  std::mt19937_64 random(testseed());
  for (const char* threads : {"1", "3"})
    for (const auto& c : cases) {
      restartsettings({{"MAXBLOCKSIZE", std::to_string(8 * c.blocklimit)},
                       {"CACHEL2SIZE", std::to_string(c.cachel2bytes)},
                       {"NPROCESSORS", threads}});
      for (bool vector : kernelchoices())
        for (int prime = 0; prime < 3; ++prime) {
          useavx2 = vector;
          usemodulus(moduli[prime]);
          const modint g = primitiveroots[prime];
          const std::vector<modint> x = randomvector(c.n, random);
          std::vector<modint> expected = x, table(c.n);
          const modint w = rootofunity(modulus, g, c.n, 1);
          for (uint64_t i = 0, v = 1; i < c.n; ++i, v = modmul(v, w, modulus)) table[i] = v;
          radix2transform(modulus, expected.data(), table.data(), nullptr, c.n, false);
          wordfile file(x);
          disktransform(modulus, g, file.fs, 1, c.n);
          std::vector<modint> got = file.words(c.n);
          for (uint64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(got[i], expected[i])
                << describe("shape", prime, c.n, i, expected[i], got[i]) << ", threads " << threads;
          inversedisktransform(modulus, g, file.fs, -1, c.n);
          got = file.words(c.n);
          for (uint64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(got[i], x[i]) << describe("shape inverse", prime, c.n, i, x[i], got[i])
                                    << ", threads " << threads;
        }
    }
  useavx2 = processorhasavx2();
  restartsettings();
}

// Lengths 3 * 2^k give the same words with the reads overlapped on the pool's threads as on one
// thread (the radix-3 pass with its running twiddles, thirds in memory and on disk).
TEST(DiskTransformShapes, ThreadsGiveTheSameWordsForThirds) {
  struct {
    uint64_t blocklimit, n;
  } cases[] = {{256, 3 * 1024}, {1024, 3 * 256}, {64, 3 * 4096}};
  std::mt19937_64 random(testseed());
  usemodulus(moduli[2]);
  const modint g = primitiveroots[2];
  for (const auto& c : cases) {
    const std::vector<modint> x = randomvector(c.n, random);
    std::vector<modint> words[2];
    for (int run = 0; run < 2; ++run) {
      restartsettings({{"MAXBLOCKSIZE", std::to_string(8 * c.blocklimit)},
                       {"NPROCESSORS", run == 0 ? "1" : "3"}});
      wordfile file(x);
      disktransform(modulus, g, file.fs, 1, c.n);
      words[run] = file.words(c.n);
      inversedisktransform(modulus, g, file.fs, -1, c.n);
      EXPECT_EQ(file.words(c.n), x) << "inverse(forward(x)), N = " << c.n << ", run " << run;
    }
    for (uint64_t i = 0; i < c.n; ++i)
      ASSERT_EQ(words[1][i], words[0][i])
          << describe("threads", 2, c.n, i, words[0][i], words[1][i]);
  }
  restartsettings();
}

namespace {

// Bytes the process has read through read calls (rchar of /proc/self/io), or -1 where the
// system does not report it.
int64_t processbytesread() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

} // namespace

// On a store's own stream each sweep reads and writes every word once: two sweeps for a power
// of two, three for 3 * 2^k with the thirds on disk, two with them in memory. Regression: the
// column pass reads runs of h words (here 4), and the once buffered stream read a whole buffer
// for each of them.
TEST(DiskTransformTraffic, EverySweepMovesEachWordOnce) {
  useblocklimit(256, 0);
  usemodulus(moduli[0]);
  const modint g = primitiveroots[0];
  struct {
    uint64_t n, sweeps;
  } cases[] = {{4096, 2}, {3 * 1024, 3}, {3 * 256, 2}};
  std::mt19937_64 random(testseed());
  for (const auto& c : cases) {
    const std::vector<modint> x = randomvector(c.n, random);
    datastore s(static_cast<uint32_t>(c.n), nullptr, DISK, false);
    const scratchstream fs = s.openfile();
    writestream(fs, 0, x.data(), c.n);
    const uint64_t read0 = scratchbytesread, written0 = scratchbyteswritten;
    const int64_t process0 = processbytesread();
    disktransform(modulus, g, fs, 1, c.n);
    const int64_t process1 = processbytesread();
    const uint64_t sweep = 8 * c.n;
    EXPECT_EQ(scratchbytesread - read0, c.sweeps * sweep) << "forward, N = " << c.n;
    EXPECT_EQ(scratchbyteswritten - written0, c.sweeps * sweep) << "forward, N = " << c.n;
    if (process0 >= 0) {
      EXPECT_LE(process1 - process0, static_cast<int64_t>(c.sweeps * sweep) + 4096)
          << "bytes the process read in the forward transform, N = " << c.n;
    }
    inversedisktransform(modulus, g, fs, -1, c.n);
    std::vector<modint> back(c.n);
    readstream(fs, 0, back.data(), c.n);
    s.closefile();
    EXPECT_EQ(back, x) << "inverse(forward(x)), N = " << c.n;
  }
  restartsettings();
}
