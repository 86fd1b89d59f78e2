// Word arrays and the workspace loan, the word copy and scratch-file names.
#include "storage/workspace.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

namespace {

class Workspace : public testing::Test {
protected:
  void SetUp() override {
    restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
    ASSERT_EQ(Maxblocksize, 32u);
  }
  void TearDown() override { restartsettings(); }
};

TEST_F(Workspace, LargeArraysAreTheWorkspaceSmallOnesComeFromTheHeap) {
  uint64_t* large = wordalloc(Memorytreshold + 1);
  EXPECT_EQ(large, workspace);
  EXPECT_TRUE(workspaceused);
  // A heap array at the threshold is still available while the workspace is lent.
  uint64_t* small = wordalloc(Memorytreshold);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, workspace);
  small[Memorytreshold - 1] = 7;
  wordfree(small);
  EXPECT_TRUE(workspaceused);
  wordfree(large);
  EXPECT_FALSE(workspaceused);

  uint64_t* whole = wordalloc(Maxblocksize);
  EXPECT_EQ(whole, workspace);
  wordfree(whole);
  EXPECT_FALSE(workspaceused);
}

TEST_F(Workspace, FreeOfNullDoesNothing) {
  wordfree(nullptr);
  EXPECT_FALSE(workspaceused);
  uint64_t* large = wordalloc(Maxblocksize);
  wordfree(nullptr);
  EXPECT_TRUE(workspaceused);
  wordfree(large);
}

TEST_F(Workspace, LoanViolationsStop) {
  EXPECT_DEATH(
      {
        wordalloc(Maxblocksize);
        wordalloc(Memorytreshold + 1);
      },
      "Assertion failed at modint line [0-9]+: !workspaceused");
  EXPECT_DEATH(wordalloc(Maxblocksize + 1),
               "Assertion failed at modint line [0-9]+: size <= Maxblocksize");
  EXPECT_DEATH(
      {
        wordalloc(Maxblocksize);
        wordfree(workspace);
        wordfree(workspace);
      },
      "Assertion failed at modint line [0-9]+: workspaceused");
}

// A heap array the memory cannot hold used to end in an uncaught exception with the scratch
// files left: it stops with the assertion facility, naming the bytes, after the clean-up.
TEST(WorkspaceDeathTest, HeapArrayBeyondTheMemoryStopsAndNamesItsBytes) {
  if (ADDRESSSANITIZER) GTEST_SKIP() << "the address-space limit cannot apply under the sanitizer";
  constexpr uint32_t WORDS = uint32_t{1} << 25; // 256 MiB, beyond the limit below
  restartsettings({{"MEMORYTRESHOLD", std::to_string(WORDS)}});
  const int32_t file = newscratchfile();
  ASSERT_GE(file, 0);
  const std::string name = scratchname(file);
  EXPECT_DEATH(
      {
        if (!limitaddressspace(uint64_t{64} << 20)) std::abort();
        wordalloc(WORDS);
      },
      "^Assertion failed at modint line [0-9]+: out of memory for a word array of 268435456 "
      "bytes\n$");
  EXPECT_FALSE(std::filesystem::exists(name)) << "the scratch file was left";
  removescratchfile(file);
  restartsettings();
}

TEST(Copywords, CopiesAscendingAlsoOntoAnEarlierOverlap) {
  std::vector<uint64_t> a(20);
  std::iota(a.begin(), a.end(), 100);
  std::vector<uint64_t> b(20, 0);
  copywords(b.data(), a.data(), 20);
  EXPECT_EQ(a, b);
  // Shift down by three within one array.
  copywords(a.data(), a.data() + 3, 17);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(a[i], 103 + i) << "index " << i;
  copywords(b.data(), nullptr, 0);
}

TEST(Scratchname, IsEightDigitsZeroPaddedThenVr) {
  struct {
    int32_t n;
    const char* name;
  } cases[] = {{0, "00000000.vr"},
               {17, "00000017.vr"},
               {12345678, "12345678.vr"},
               {123456789, "123456789.vr"},
               {999999999, "999999999.vr"}};
  for (const auto& c : cases) EXPECT_STREQ(scratchname(c.n), c.name) << c.n;
  const char* first = scratchname(1);
  scratchname(2);
  EXPECT_STREQ(first, "00000002.vr"); // one buffer, overwritten by the next call
}

} // namespace
