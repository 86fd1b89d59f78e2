// In-place transposition on the direct, blocked and buffered paths, and the block permutations.
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/transpose.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

struct pathcase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
};

// Direct: default settings (4-word bursts). Blocked: 8-word bursts, 16-word L1 squares and a
// second-level cache that holds every test matrix. Buffered: the same with a 1024-word L2.
const pathcase paths[] = {
    {"Direct", {}},
    {"Blocked", {{"CACHEBURST", "64"}, {"CACHEL1SIZE", "2048"}, {"CACHEL2SIZE", "1048576"}}},
    {"Buffered", {{"CACHEBURST", "64"}, {"CACHEL1SIZE", "2048"}, {"CACHEL2SIZE", "8192"}}},
};

struct shape {
  uint64_t rows, cols;
};

// Each path with the AVX2 tiles (where the processor has them) and with the portable code.
class TransposeTest : public testing::TestWithParam<std::tuple<int, bool, shape>> {
protected:
  void SetUp() override {
    if (std::get<1>(GetParam()) && !processorhasavx2()) GTEST_SKIP() << "no AVX2";
    useavx2 = std::get<1>(GetParam());
    restartsettings(paths[std::get<0>(GetParam())].settings);
  }
  void TearDown() override {
    useavx2 = processorhasavx2();
    restartsettings();
  }
};

std::string casename(const testing::TestParamInfo<std::tuple<int, bool, shape>>& info) {
  const shape s = std::get<2>(info.param);
  return std::string(paths[std::get<0>(info.param)].name) +
         (std::get<1>(info.param) ? "Avx2_" : "Portable_") + std::to_string(s.rows) + "x" +
         std::to_string(s.cols);
}

} // namespace

TEST(TransposePaths, SettingsSelectThePaths) {
  restartsettings(paths[1].settings);
  EXPECT_EQ(Cacheburstblocksize, 8u);
  EXPECT_EQ(Cacheblocksize, 16u);
  EXPECT_GE(Cachetreshold, 128u * 128u);
  restartsettings(paths[2].settings);
  EXPECT_EQ(Cacheblocksize, 16u);
  EXPECT_LT(Cachetreshold, 64u * 128u);
  restartsettings();
}

// transpose(rows x cols) puts element (r, c) at c * rows + r.
TEST_P(TransposeTest, GivesTheTransposedMatrix) {
  const auto [rows, cols] = std::get<2>(GetParam());
  std::vector<modint> data(rows * cols);
  std::iota(data.begin(), data.end(), 1000);
  transpose(data.data(), rows, cols);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c)
      ASSERT_EQ(data[c * rows + r], 1000 + r * cols + c)
          << rows << "x" << cols << " element (" << r << ", " << c << ")";
}

INSTANTIATE_TEST_SUITE_P(Shapes, TransposeTest,
                         testing::Combine(testing::Values(0, 1, 2), testing::Bool(),
                                          testing::Values(shape{1, 1}, shape{2, 2}, shape{2, 4},
                                                          shape{4, 2}, shape{4, 8}, shape{64, 128},
                                                          shape{128, 64}, shape{128, 128})),
                         casename);

// transposesquare on a square inside a wider matrix leaves the words around it alone.
TEST(Transposesquare, TouchesOnlyTheSquare) {
  for (int path = 0; path < 3; ++path) {
    restartsettings(paths[path].settings);
    const uint64_t n = 64, stride = 192;
    std::vector<modint> data(n * stride);
    std::iota(data.begin(), data.end(), 0);
    transposesquare(data.data() + 32, n, stride);
    for (uint64_t r = 0; r < n; ++r)
      for (uint64_t c = 0; c < stride; ++c) {
        const bool inside = c >= 32 && c < 32 + n;
        const uint64_t expected = inside ? (c - 32) * stride + 32 + r : r * stride + c;
        ASSERT_EQ(data[r * stride + c], expected)
            << paths[path].name << " (" << r << ", " << c << ")";
      }
  }
  restartsettings();
}

TEST(Shuffleblocks, EightAndTwoBlocks) {
  struct permutation {
    void (*apply)(modint*, uint64_t, uint64_t);
    uint64_t count;
    std::vector<uint64_t> order;
  };
  auto unshuffle = [](modint* d, uint64_t count, uint64_t len) { unshuffleblocks(d, len, count); };
  auto shuffle = [](modint* d, uint64_t count, uint64_t len) { shuffleblocks(d, count, len); };
  const permutation cases[] = {{unshuffle, 8, {0, 2, 4, 6, 1, 3, 5, 7}},
                               {shuffle, 8, {0, 4, 1, 5, 2, 6, 3, 7}},
                               {unshuffle, 2, {0, 1}},
                               {shuffle, 2, {0, 1}}};
  const uint64_t len = 3;
  for (const permutation& p : cases) {
    std::vector<modint> data(p.count * len);
    std::iota(data.begin(), data.end(), 0);
    p.apply(data.data(), p.count, len);
    for (uint64_t k = 0; k < p.count; ++k)
      for (uint64_t i = 0; i < len; ++i)
        ASSERT_EQ(data[k * len + i], p.order[k] * len + i) << p.count << " blocks, block " << k;
  }
}

// shuffleblocks undoes unshuffleblocks.
TEST(Shuffleblocks, InvertEachOther) {
  for (uint64_t count : {4u, 16u, 64u}) {
    std::vector<modint> data(count * 5);
    std::iota(data.begin(), data.end(), 0);
    unshuffleblocks(data.data(), 5, count);
    shuffleblocks(data.data(), count, 5);
    for (uint64_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], i) << count << " blocks";
  }
}

TEST(Tiles, CopyTransposeAndSwap) {
  // A 6 x 6 matrix of words r * 6 + c.
  const uint64_t stride = 6;
  std::vector<modint> m(36);
  std::iota(m.begin(), m.end(), 0);
  std::vector<modint> copy(9, 99);
  copytile(copy.data(), m.data() + 7, 3, 3, stride); // rows 1..3, columns 1..3
  EXPECT_EQ(copy, (std::vector<modint>{7, 8, 9, 13, 14, 15, 19, 20, 21}));
  copytile(copy.data(), m.data(), 5, 1, stride); // single words: the first column
  EXPECT_EQ(copy[4], 24u);

  transposetile(m.data() + 7, 3, stride);
  EXPECT_EQ(m[7 + 1], 13u);
  EXPECT_EQ(m[7 + stride], 8u);
  EXPECT_EQ(m[7 + 2 * stride + 1], 15u);
  EXPECT_EQ(m[0], 0u);

  std::iota(m.begin(), m.end(), 0);
  // a = block at (0, 3), b = block at (3, 0), 3 x 3 each.
  swaptiles(m.data() + 3, m.data() + 18, 3, stride);
  for (uint64_t i = 0; i < 3; ++i)
    for (uint64_t j = 0; j < 3; ++j) {
      EXPECT_EQ(m[3 + j * stride + i], 18 + i * stride + j);
      EXPECT_EQ(m[18 + i * stride + j], 3 + j * stride + i);
    }
}

// transposeinto, on the AVX2 tiles (where the processor has them) and the portable code, with
// sides that are and are not multiples of the tiles and strides wider than the sides: every
// element lands at its transposed place and no other destination word is written.
TEST(Transposeinto, PutsEachElementAtItsTransposedPlaceOnly) {
  struct layout {
    uint64_t rows, cols, dststride, srcstride;
  };
  const layout cases[] = {{256, 64, 256, 64}, {64, 256, 64, 256}, {8, 8, 8, 8},
                          {13, 21, 16, 24},   {5, 3, 7, 3},       {40, 24, 48, 33}};
  for (const bool vector : {true, false}) {
    if (vector && !processorhasavx2()) continue;
    useavx2 = vector;
    for (const layout& l : cases) {
      std::vector<modint> src(l.rows * l.srcstride), dst(l.cols * l.dststride, 7);
      std::iota(src.begin(), src.end(), 1000);
      transposeinto(dst.data(), src.data(), l.rows, l.cols, l.dststride, l.srcstride);
      for (uint64_t c = 0; c < l.cols; ++c)
        for (uint64_t r = 0; r < l.dststride; ++r)
          ASSERT_EQ(dst[c * l.dststride + r], r < l.rows ? src[r * l.srcstride + c] : 7)
              << (vector ? "AVX2 " : "portable ") << l.rows << "x" << l.cols << " (" << r << ", "
              << c << ")";
    }
  }
  useavx2 = processorhasavx2();
}
