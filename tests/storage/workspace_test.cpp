// Word arrays and the workspace loan, the word copy and scratch-file names.
#include "storage/workspace.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

using namespace vastreal_internal;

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

// A thread that asks while another holds the workspace gets a heap array of its own; either
// thread may give the workspace back, after which the next request takes it again.
TEST_F(Workspace, AnotherThreadGetsAHeapArrayWhileTheWorkspaceIsLent) {
  uint64_t* held = wordalloc(Maxblocksize);
  ASSERT_EQ(held, workspace);
  uint64_t* other = nullptr;
  std::thread([&] {
    other = wordalloc(Maxblocksize);
    for (uint32_t i = 0; i < Maxblocksize; ++i) other[i] = i;
  }).join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, workspace);
  EXPECT_EQ(other[Maxblocksize - 1], Maxblocksize - 1);
  wordfree(other);
  EXPECT_TRUE(workspaceused);
  std::thread([&] { wordfree(held); }).join();
  EXPECT_FALSE(workspaceused);
  uint64_t* again = nullptr;
  std::thread([&] { again = wordalloc(Memorytreshold + 1); }).join();
  EXPECT_EQ(again, workspace);
  wordfree(again);
  EXPECT_FALSE(workspaceused);
}

// A heap array the memory cannot hold used to end in an uncaught exception with the scratch
// files left: it stops with the assertion facility, naming the bytes, after the clean-up.
TEST(WorkspaceDeathTest, HeapArrayBeyondTheMemoryStopsAndNamesItsBytes) {
  if (ADDRESSSANITIZER || THREADSANITIZER)
    GTEST_SKIP() << "the address-space limit cannot apply under the sanitizer";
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

// Large heap arrays pass through the word pool: a returned one serves the next request it holds
// (the smallest such), the data is 64-byte aligned and small arrays keep malloc's alignment.
TEST(WordPool, ReturnedLargeArraysServeLaterRequests) {
  releasekeptwords();
  EXPECT_EQ(keptwords(), 0u);
  uint64_t* big = heapwords(4 * Poolminwords);
  uint64_t* mid = heapwords(2 * Poolminwords);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mid) % 64, 0u);
  big[4 * Poolminwords - 1] = 1;
  mid[2 * Poolminwords - 1] = 2;
  wordfree(big);
  wordfree(mid);
  EXPECT_EQ(keptwords(), 6u * Poolminwords);
  uint64_t* again = heapwords(Poolminwords + 1);
  EXPECT_EQ(again, mid) << "the smallest kept array that holds the request";
  uint64_t* larger = heapwords(3 * Poolminwords);
  EXPECT_EQ(larger, big);
  EXPECT_EQ(keptwords(), 0u);
  uint64_t* small = heapwords(Poolminwords - 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % alignof(std::max_align_t), 0u);
  small[Poolminwords - 2] = 3;
  wordfree(small);
  EXPECT_EQ(keptwords(), 0u) << "small arrays go back to the heap";
  wordfree(again);
  wordfree(larger);
  releasekeptwords();
  EXPECT_EQ(keptwords(), 0u);
}

// An array that no request takes for a while is freed: memory goes back when sizes shrink.
TEST(WordPool, AnArrayNotTakenAgainAgesOut) {
  releasekeptwords();
  uint64_t* big = heapwords(16 * Poolminwords);
  uint64_t* small = heapwords(Poolminwords);
  big[0] = small[0] = 0;
  wordfree(big);
  wordfree(small);
  for (int i = 0; i < 2000; ++i) wordfree(heapwords(Poolminwords));
  EXPECT_EQ(keptwords(), Poolminwords) << "only the array still in use is kept";
  releasekeptwords();
}

// The words kept and in use together stay within the most ever in use plus a half: a request
// for more than was ever live gives kept arrays back before it maps a new one. The most ever in
// use is the process's, so the test runs in a process of its own (the binary re-run for it
// alone), where earlier tests have not raised it.
TEST(WordPoolDeathTest, KeptWordsStayWithinTheHighMarkOfLiveWords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        releasekeptwords();
        uint64_t* a = heapwords(8 * Poolminwords);
        a[0] = 0;
        wordfree(a);
        if (keptwords() != 8u * Poolminwords) std::_Exit(2);
        // A longer request than any kept array: mapped anew, and the kept one cannot stay
        // beside it.
        uint64_t* b = heapwords(9 * Poolminwords);
        b[0] = 0;
        if (b == a || keptwords() != 0u) std::_Exit(3);
        wordfree(b);
        releasekeptwords();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// When the memory is short, the pool gives back its kept arrays and tries again before it stops.
TEST(WordPoolDeathTest, KeptArraysAreGivenBackBeforeTheHeapIsOutOfMemory) {
  if (ADDRESSSANITIZER || THREADSANITIZER)
    GTEST_SKIP() << "the address-space limit cannot apply under the sanitizer";
  constexpr uint32_t KEPT = uint32_t{1} << 22;                  // 32 MiB
  constexpr uint32_t NEXT = (uint32_t{1} << 22) + (uint32_t{1} << 21); // 48 MiB
  EXPECT_EXIT(
      {
        releasekeptwords();
        uint64_t* kept = heapwords(KEPT);
        kept[KEPT - 1] = 1;
        wordfree(kept);
        if (keptwords() != KEPT) std::_Exit(2);
        // Room for the 48 MiB only once the kept 32 MiB are unmapped.
        if (!limitaddressspace(uint64_t{24} << 20)) std::_Exit(3);
        uint64_t* next = heapwords(NEXT);
        next[NEXT - 1] = 1;
        std::_Exit(keptwords() == 0 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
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
