// The digit store in both locations, with small settings so that the disk paths, multi-piece
// zero fills and moves between memory and disk all run on a few dozen words.
#include "storage/datastore.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// Threshold 8 words, blocks of 4, workspace of 32 words.
constexpr uint32_t THRESHOLD = 8;
constexpr uint32_t MAXBLOCK = 32;

class Datastore : public testing::Test {
protected:
  void SetUp() override {
    restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
    ASSERT_EQ(Memorytreshold, THRESHOLD);
    ASSERT_EQ(Maxblocksize, MAXBLOCK);
    livebefore = livescratchfiles();
  }
  void TearDown() override {
    EXPECT_FALSE(workspaceused) << "a test left the workspace lent";
    EXPECT_EQ(livescratchfiles(), livebefore) << "a test left a scratch file";
    restartsettings();
  }
  int32_t livebefore = 0;
};

uint64_t pattern(uint32_t i) {
  return 0x9E3779B97F4A7C15ull * (i + 1);
}

// The n pattern words in an array from wordalloc, ready to pass into a store.
uint64_t* patternwords(uint32_t n) {
  uint64_t* words = wordalloc(n);
  for (uint32_t i = 0; i < n; ++i) words[i] = pattern(i);
  return words;
}

// All words of a store, read in blocks of at most Blocksize words.
std::vector<uint64_t> contents(datastore& s) {
  std::vector<uint64_t> words(s.size);
  for (uint32_t position = 0; position < s.size; position += Blocksize) {
    uint32_t count = std::min(Blocksize, s.size - position);
    const uint64_t* block = s.fetchblock(position, count);
    for (uint32_t i = 0; i < count; ++i) words[position + i] = block[i];
    s.dropblock();
  }
  return words;
}

// The first kept pattern words followed by zeros up to size.
std::vector<uint64_t> expected(uint32_t kept, uint32_t size) {
  std::vector<uint64_t> words(size, 0);
  for (uint32_t i = 0; i < kept && i < size; ++i) words[i] = pattern(i);
  return words;
}

// A store of size pattern words; longer than the workspace only on disk, written in blocks.
datastore makestore(uint32_t size, int32_t location) {
  if (size <= MAXBLOCK) return datastore(size, patternwords(size), location, false);
  datastore s(size, nullptr, location, false);
  for (uint32_t position = 0; position < size; position += Blocksize) {
    uint32_t count = std::min(Blocksize, size - position);
    uint64_t* block = s.prepareblock(position, count);
    for (uint32_t i = 0; i < count; ++i) block[i] = pattern(position + i);
    s.storeblock();
  }
  return s;
}

std::string filename(const datastore& s) {
  return scratchname(s.fileindex);
}

std::vector<uint64_t> filewords(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<uint64_t> words(std::filesystem::file_size(name) / 8);
  in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
  return words;
}

const char* locationname(int32_t location) {
  return location == MEMORY ? "MEMORY" : location == DISK ? "DISK" : "AUTOMATIC";
}

TEST_F(Datastore, SizeZeroAutomaticIsMemoryWithNullData) {
  datastore s(0, nullptr, AUTOMATIC, true);
  EXPECT_EQ(s.location, MEMORY);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.fetchblock(0, 0), nullptr);
  s.dropblock();
  // Initial words of a size-0 store are returned, not kept.
  datastore t(0, wordalloc(1), MEMORY, false);
  EXPECT_EQ(t.data, nullptr);
}

TEST_F(Datastore, AutomaticLocationIsDiskAboveTheThreshold) {
  datastore at(THRESHOLD, nullptr, AUTOMATIC, true);
  EXPECT_EQ(at.location, MEMORY);
  datastore above(THRESHOLD + 1, nullptr, AUTOMATIC, true);
  ASSERT_EQ(above.location, DISK);
  EXPECT_EQ(above.data, nullptr);
  EXPECT_EQ(std::filesystem::file_size(filename(above)), 8u * (THRESHOLD + 1));
  EXPECT_EQ(contents(above), expected(0, THRESHOLD + 1));
}

// Words given at construction come back through fetchblock; a changed block reaches the store
// through storeblock and not through dropblock.
TEST_F(Datastore, BlockProtocolInBothLocations) {
  for (int32_t location : {MEMORY, DISK}) {
    SCOPED_TRACE(locationname(location));
    const uint32_t n = 20;
    datastore s(n, patternwords(n), location, false);
    ASSERT_EQ(s.location, location);
    EXPECT_EQ(contents(s), expected(n, n));

    uint64_t reads = scratchreads, writes = scratchwrites;
    uint64_t* block = s.fetchblock(5, 6);
    if (location == MEMORY) {
      EXPECT_EQ(block, s.data + 5); // no copy in memory
    }
    block[0] = 1;
    s.dropblock();
    if (location == DISK) {
      EXPECT_EQ(filewords(filename(s)), expected(n, n)) << "dropblock wrote the block";
      EXPECT_EQ(scratchreads - reads, 1u);
      EXPECT_EQ(scratchwrites - writes, 0u);
    }

    block = s.fetchblock(5, 6);
    block[0] = 1;
    block[5] = 2;
    s.storeblock();
    std::vector<uint64_t> changed = expected(n, n);
    changed[5] = 1;
    changed[10] = 2;
    EXPECT_EQ(contents(s), changed);
    if (location == DISK) {
      EXPECT_EQ(filewords(filename(s)), changed);
      EXPECT_EQ(scratchwrites - writes, 1u); // one write for the whole block
    }

    // prepareblock: the caller fills the block.
    block = s.prepareblock(0, 4);
    for (uint32_t i = 0; i < 4; ++i) block[i] = 50 + i;
    s.storeblock();
    for (uint32_t i = 0; i < 4; ++i) changed[i] = 50 + i;
    EXPECT_EQ(contents(s), changed);
  }
}

// A block longer than the threshold is the workspace, lent for as long as the block is out.
TEST_F(Datastore, LongDiskBlocksUseTheWorkspace) {
  datastore s(MAXBLOCK, patternwords(MAXBLOCK), DISK, false);
  EXPECT_FALSE(workspaceused);
  EXPECT_EQ(s.fetchblock(0, MAXBLOCK), workspace);
  EXPECT_TRUE(workspaceused);
  s.dropblock();
  EXPECT_FALSE(workspaceused);
}

// Zero words on disk are a hole at the file's end: nothing is written, and they read as
// zeros, also where a shorter store grows over stale words of its file.
TEST_F(Datastore, DiskZeroFillWritesNothing) {
  for (uint32_t size : {MAXBLOCK * 5 / 2, MAXBLOCK, MAXBLOCK + 1, 3u, 0u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const uint64_t writes = scratchwrites, bytes = scratchbyteswritten;
    datastore s(size, nullptr, DISK, true);
    EXPECT_EQ(scratchwrites, writes);
    EXPECT_EQ(scratchbyteswritten, bytes);
    EXPECT_EQ(std::filesystem::file_size(filename(s)), 8u * size);
    EXPECT_EQ(filewords(filename(s)), expected(0, size));
    s.resize(size + 5);
    EXPECT_EQ(scratchwrites, writes);
    EXPECT_EQ(contents(s), expected(0, size + 5));
  }
  // Without zero fill the file starts empty; words are written before they are read.
  datastore s(MAXBLOCK, nullptr, DISK, false);
  EXPECT_EQ(std::filesystem::file_size(filename(s)), 0u);
  uint64_t* block = s.prepareblock(10, 2);
  block[0] = block[1] = 9;
  s.storeblock();
  EXPECT_EQ(std::filesystem::file_size(filename(s)), 8u * 12);
}

TEST_F(Datastore, MemoryZeroFillAndWorkspaceArrays) {
  datastore s(MAXBLOCK, nullptr, MEMORY, true);
  EXPECT_EQ(s.data, workspace);
  EXPECT_EQ(contents(s), expected(0, MAXBLOCK));
}

TEST_F(Datastore, CopyHoldsLeadingWordsThenZeros) {
  struct {
    int32_t from;
    uint32_t size;
    uint32_t count;
    int32_t to;
    uint32_t newsize;
    int32_t location; // expected
    uint32_t kept;
    uint32_t resultsize;
  } cases[] = {
      {MEMORY, 6, ALLWORDS, AUTOMATIC, ALLWORDS, MEMORY, 6, 6},
      {DISK, 20, ALLWORDS, AUTOMATIC, ALLWORDS, DISK, 20, 20},
      {DISK, 3, ALLWORDS, AUTOMATIC, ALLWORDS, DISK, 3, 3}, // the source's location
      {MEMORY, 6, 4, DISK, 80, DISK, 4, 80},                // zeros in three pieces
      {DISK, 70, 50, DISK, 60, DISK, 50, 60},               // copy in two pieces
      {DISK, 20, 11, MEMORY, 30, MEMORY, 11, 30},           // copy in blocks of 4
      {MEMORY, 6, 100, MEMORY, ALLWORDS, MEMORY, 6, 6},     // count beyond the source
      {MEMORY, 5, 0, MEMORY, 0, MEMORY, 0, 0},
      {DISK, 5, 0, DISK, ALLWORDS, DISK, 0, 0},
      {MEMORY, 20, 10, MEMORY, 4, MEMORY, 4, 4}, // a new size below the count bounds the copy
      {DISK, 20, 10, DISK, 4, DISK, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(locationname(c.from)) + " size " + std::to_string(c.size) + " count " +
                 std::to_string(c.count) + " to " + locationname(c.to) + " newsize " +
                 std::to_string(c.newsize));
    datastore source = makestore(c.size, c.from);
    datastore copy(source, c.count, c.to, c.newsize);
    EXPECT_EQ(copy.location, c.location);
    EXPECT_EQ(copy.size, c.resultsize);
    EXPECT_EQ(contents(copy), expected(c.kept, c.resultsize));
    EXPECT_EQ(contents(source), expected(c.size, c.size));
    if (copy.location == DISK) {
      EXPECT_EQ(std::filesystem::file_size(filename(copy)), 8u * c.resultsize);
    }
  }
}

TEST_F(Datastore, ChangelocationMovesShrinksAndGrows) {
  struct {
    int32_t from;
    uint32_t size;
    int32_t to;
    uint32_t newsize;
    int32_t location;    // expected
    uint64_t filelength; // expected for DISK
  } cases[] = {
      {MEMORY, 6, DISK, 20, DISK, 160},
      {MEMORY, 6, DISK, 3, DISK, 24},
      {DISK, 20, MEMORY, 30, MEMORY, 0},
      {DISK, 20, MEMORY, 5, MEMORY, 0},
      {DISK, 20, DISK, 5, DISK, 160},
      {DISK, 20, DISK, 70, DISK, 560},
      {MEMORY, 6, MEMORY, 3, MEMORY, 0},
      {MEMORY, 6, MEMORY, 30, MEMORY, 0},
      {MEMORY, 0, DISK, 40, DISK, 320},
      {DISK, 0, MEMORY, 0, MEMORY, 0},
      {MEMORY, 6, AUTOMATIC, 9, DISK, 72},
      {DISK, 20, AUTOMATIC, 8, MEMORY, 0},
      {DISK, 20, AUTOMATIC, ALLWORDS, DISK, 160},
      {MEMORY, 20, AUTOMATIC, ALLWORDS, DISK, 160},
  };
  for (const auto& c : cases) {
    uint32_t newsize = c.newsize == ALLWORDS ? c.size : c.newsize;
    SCOPED_TRACE(std::string(locationname(c.from)) + " size " + std::to_string(c.size) + " to " +
                 locationname(c.to) + " newsize " + std::to_string(newsize));
    datastore s(c.size, patternwords(c.size), c.from, false);
    std::string before = c.from == DISK ? filename(s) : "";
    s.changelocation(c.to, c.newsize);
    EXPECT_EQ(s.location, c.location);
    EXPECT_EQ(s.size, newsize);
    EXPECT_EQ(contents(s), expected(std::min(c.size, newsize), newsize));
    if (s.location == DISK) {
      EXPECT_EQ(s.data, nullptr);
      EXPECT_EQ(std::filesystem::file_size(filename(s)), c.filelength);
    } else if (!before.empty()) {
      EXPECT_FALSE(std::filesystem::exists(before)) << "the old scratch file stayed";
    }
  }
}

// Shrinking with the words kept in a file longer than the store, then growing again, gives
// zeros where the old words were.
TEST_F(Datastore, GrowthOverStaleWordsGivesZeros) {
  datastore s(20, patternwords(20), DISK, false);
  s.changelocation(DISK, 5);
  s.changelocation(DISK, 12);
  EXPECT_EQ(contents(s), expected(5, 12));
}

TEST_F(Datastore, ResizeKeepsTheLocation) {
  datastore d(20, patternwords(20), DISK, false);
  d.resize(7);
  EXPECT_EQ(d.location, DISK);
  EXPECT_EQ(std::filesystem::file_size(filename(d)), 56u);
  d.resize(MAXBLOCK * 2 + 7); // zeros in two pieces
  EXPECT_EQ(std::filesystem::file_size(filename(d)), 8u * (MAXBLOCK * 2 + 7));
  EXPECT_EQ(contents(d), expected(7, MAXBLOCK * 2 + 7));

  datastore m(6, patternwords(6), MEMORY, false);
  m.resize(3);
  EXPECT_EQ(contents(m), expected(3, 3));
  m.resize(8);
  EXPECT_EQ(contents(m), expected(3, 8));
  m.resize(0);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.location, MEMORY);
}

// Regression: a memory store holding the workspace, resized to another length above the
// threshold, once asked for the workspace a second time.
TEST_F(Datastore, MemoryStoreInTheWorkspaceResizesInPlace) {
  datastore m(20, patternwords(20), MEMORY, false);
  ASSERT_EQ(m.data, workspace);
  m.resize(MAXBLOCK);
  EXPECT_EQ(m.data, workspace);
  EXPECT_EQ(contents(m), expected(20, MAXBLOCK));
  m.changelocation(MEMORY, 12);
  EXPECT_EQ(contents(m), expected(12, 12));
  m.changelocation(MEMORY, 6); // out of the workspace into the heap
  EXPECT_NE(m.data, workspace);
  EXPECT_FALSE(workspaceused);
  EXPECT_EQ(contents(m), expected(6, 6));
}

// Regression: zero words and copied words written to disk while a memory store holds the
// workspace once asked for the workspace as their buffer.
TEST_F(Datastore, ZerosOnDiskWhileTheWorkspaceIsLent) {
  datastore m(20, patternwords(20), MEMORY, false);
  ASSERT_EQ(m.data, workspace);
  datastore copy(m, ALLWORDS, DISK, 80);
  EXPECT_EQ(contents(copy), expected(20, 80));
  datastore d(3, patternwords(3), DISK, false);
  d.resize(50);
  EXPECT_EQ(contents(d), expected(3, 50));
  datastore z(40, nullptr, DISK, true);
  EXPECT_EQ(std::filesystem::file_size(filename(z)), 320u);
  datastore diskcopy(d, ALLWORDS, DISK, ALLWORDS); // read in heap blocks
  EXPECT_EQ(contents(diskcopy), expected(3, 50));
  EXPECT_TRUE(workspaceused);
}

TEST_F(Datastore, HandoverThenAdoptTransfersTheWords) {
  for (int32_t location : {MEMORY, DISK}) {
    SCOPED_TRACE(locationname(location));
    datastore first(20, patternwords(20), location, false);
    std::ofstream("number.bin") << "an older file of this name is replaced";
    first.handoverfile("number.bin");
    EXPECT_EQ(first.location, MEMORY);
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(first.data, nullptr);
    EXPECT_EQ(filewords("number.bin"), expected(20, 20));

    datastore second(4, patternwords(4), MEMORY, false);
    second.adoptfile("number.bin");
    EXPECT_FALSE(std::filesystem::exists("number.bin"));
    EXPECT_EQ(second.location, DISK);
    EXPECT_EQ(second.size, 20u);
    EXPECT_EQ(contents(second), expected(20, 20));
  }
}

TEST_F(Datastore, AdoptfileSizeIsTheLengthInWholeWords) {
  for (int32_t location : {MEMORY, DISK}) {
    SCOPED_TRACE(locationname(location));
    {
      std::ofstream out("odd.bin", std::ios::binary);
      for (uint32_t i = 0; i < 5; ++i) {
        uint64_t w = pattern(i);
        out.write(reinterpret_cast<const char*>(&w), 8);
      }
      out.write("xyz", 3);
    }
    datastore s(30, patternwords(30), location, false);
    int32_t before = s.fileindex;
    s.adoptfile("odd.bin");
    EXPECT_EQ(s.size, 5u);
    EXPECT_EQ(s.location, DISK);
    if (location == DISK) {
      EXPECT_EQ(s.fileindex, before); // keeps its file number
    }
    EXPECT_EQ(contents(s), expected(5, 5));
  }
}

TEST_F(Datastore, FileNumbersAreConsecutive) {
  int32_t first;
  {
    datastore s(1, nullptr, DISK, true);
    first = s.fileindex;
    EXPECT_EQ(filename(s), scratchname(first));
    EXPECT_EQ(scratchfilecounter, first + 1);
  }
  EXPECT_FALSE(std::filesystem::exists(scratchname(first))); // removed with its store
  datastore s(1, nullptr, DISK, true);
  EXPECT_EQ(s.fileindex, first + 1); // numbers are not reused
  datastore m(1, nullptr, MEMORY, true);
  m.changelocation(DISK);
  EXPECT_EQ(m.fileindex, first + 2);
  datastore c(m, ALLWORDS, DISK, ALLWORDS);
  EXPECT_EQ(c.fileindex, first + 3);
}

TEST_F(Datastore, OpenfileGivesTheStream) {
  datastore s(10, patternwords(10), DISK, false);
  const scratchstream stream = s.openfile();
  uint64_t word = 0;
  stream.read(3, &word, 1);
  EXPECT_EQ(word, pattern(3));
  EXPECT_EQ(stream.length(), 80u);
  stream.write(10, &word, 1);
  unsigned char bytes[3] = {};
  stream.readbytes(8 * 10 + 1, bytes, 3, SOURCE_DATASTRU, "fs->good ()");
  EXPECT_EQ(bytes[0], static_cast<unsigned char>(pattern(3) >> 8));
  stream.setlength(8 * 12);
  s.closefile();
  EXPECT_EQ(std::filesystem::file_size(filename(s)), 96u);
  EXPECT_EQ(filewords(filename(s))[11], 0u);
}

TEST_F(Datastore, MoveTakesOverTheStore) {
  datastore d(20, patternwords(20), DISK, false);
  int32_t index = d.fileindex;
  datastore taken(std::move(d));
  EXPECT_EQ(d.location, MEMORY);
  EXPECT_EQ(d.size, 0u);
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(d.fileindex, -1);
  EXPECT_EQ(taken.fileindex, index);
  EXPECT_EQ(contents(taken), expected(20, 20));

  datastore m(6, patternwords(6), MEMORY, false);
  uint64_t* words = m.data;
  datastore moved(std::move(m));
  EXPECT_EQ(moved.data, words);
  EXPECT_EQ(m.data, nullptr);
}

TEST_F(Datastore, ProtocolViolationsStop) {
  auto failure = [](const char* condition) {
    return std::string("Assertion failed at datastru line [0-9]+: ") + condition;
  };
  for (int32_t location : {MEMORY, DISK}) {
    SCOPED_TRACE(locationname(location));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.fetchblock(0, 2);
          s.fetchblock(2, 2);
        },
        failure("!gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.fetchblock(0, 2);
          s.prepareblock(2, 2);
        },
        failure("!gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.storeblock();
        },
        failure("gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.dropblock();
        },
        failure("gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.prepareblock(0, 2);
          s.resize(4);
        },
        failure("!gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.prepareblock(0, 2);
          s.changelocation();
        },
        failure("!gotdata"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.fetchblock(0, 2);
        },
        failure("!gotdata")); // destroyed with a block out
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.adoptfile("no such file");
        },
        failure("!i"));
    EXPECT_DEATH(
        {
          datastore s(10, nullptr, location, true);
          s.handoverfile("no such directory/file");
        },
        failure("!i"));
  }
  EXPECT_DEATH(
      {
        datastore s(10, nullptr, MEMORY, true);
        s.openfile();
      },
      failure("location != MEMORY"));
  EXPECT_DEATH(
      {
        datastore s(10, nullptr, MEMORY, true);
        s.closefile();
      },
      failure("location != MEMORY"));
  // A block longer than the workspace.
  EXPECT_DEATH(
      {
        datastore s(MAXBLOCK * 2, nullptr, DISK, true);
        s.fetchblock(0, MAXBLOCK + 1);
      },
      "Assertion failed at modint line [0-9]+: size <= Maxblocksize");
}

// A count of /proc/self/io (e.g. "rchar:"), or -1 where the system does not report it.
int64_t processio(const std::string& wanted) {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value;
  while (io >> key >> value)
    if (key == wanted) return value;
  return -1;
}

// Bytes the process has read through read calls.
int64_t processbytesread() {
  return processio("rchar:");
}

// Regression: the scratch stream was buffered, so every read shorter than its buffer read a
// whole buffer from the file; the short runs of the disk transforms' column pass read several
// times the bytes asked for. A short transfer now reads its own words and no more, and the
// byte counters count exactly those.
TEST_F(Datastore, ShortDiskReadsMoveOnlyTheirWords) {
  datastore s(4096, nullptr, DISK, true);
  const int64_t before = processbytesread();
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  const uint64_t counted = scratchbytesread;
  constexpr uint32_t READS = 200, WORDS = 2;
  for (uint32_t i = 0; i < READS; ++i) {
    s.fetchblock((i * 97) % 4000, WORDS);
    s.dropblock();
  }
  const uint64_t asked = uint64_t{READS} * WORDS * 8;
  EXPECT_EQ(scratchbytesread - counted, asked);
  // The second look at /proc/self/io counts the first one's few hundred bytes as well.
  EXPECT_LE(processbytesread() - before, static_cast<int64_t>(asked) + 4096)
      << READS << " reads of " << WORDS << " words";
}

// Regression: a store's file was opened with truncation for writing, and a file truncated to
// zero length goes out to the device when it is closed (ext4), so every scratch file written
// was written to the disk as well, though it lives only seconds. Written and removed, the
// stores leave (almost) nothing for the device: the pages are dropped with the file.
TEST_F(Datastore, ScratchFilesStayInThePageCache) {
  restartsettings();
  const int64_t written = processio("write_bytes:"),
                cancelled = processio("cancelled_write_bytes:");
  if (written < 0 || cancelled < 0) GTEST_SKIP() << "no /proc/self/io";
  constexpr uint32_t STORES = 4, WORDS = uint32_t{1} << 20; // 32 MiB in all
  for (uint32_t i = 0; i < STORES; ++i) {
    datastore s(WORDS, nullptr, DISK, true);
    datastore copy(s, WORDS, DISK, WORDS);
  }
  const int64_t device =
      (processio("write_bytes:") - written) - (processio("cancelled_write_bytes:") - cancelled);
  EXPECT_LT(device, int64_t{4} << 20) << device << " bytes went to the device for "
                                      << 2 * STORES * WORDS * 8 << " bytes of scratch files";
}

} // namespace

// A disk store beyond 2^32 bytes (600 million words, 4.8 GB, left sparse: only the blocks
// written take room): blocks below, across and above the 2^32-byte mark keep their own words,
// so no position or byte offset wraps; handed over and adopted, the file's length in words is
// the size again.
TEST_F(Datastore, DiskStoreBeyondFourGibibytes) {
  constexpr uint32_t WORDS = 600000000;
  const uint32_t positions[] = {0, (1u << 29) - 2, WORDS - 4};
  {
    datastore s(WORDS, nullptr, DISK, false);
    for (uint32_t p : positions) {
      uint64_t* block = s.prepareblock(p, 4);
      for (uint32_t i = 0; i < 4; ++i) block[i] = pattern(p + i);
      s.storeblock();
    }
    for (uint32_t p : positions) {
      const uint64_t* block = s.fetchblock(p, 4);
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(block[i], pattern(p + i)) << p + i;
      s.dropblock();
    }
    s.handoverfile("large.bin");
  }
  EXPECT_EQ(std::filesystem::file_size("large.bin"), uint64_t{WORDS} * 8);
  datastore t(1, patternwords(1), MEMORY, false);
  t.adoptfile("large.bin");
  EXPECT_EQ(t.size, WORDS);
  const uint64_t* block = t.fetchblock(WORDS - 4, 4);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(block[i], pattern(WORDS - 4 + i));
  t.dropblock();
}
