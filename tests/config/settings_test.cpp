// Settings: the file, the environment, the derived sizes and the refused settings.
#include "config/settings.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace vastreal_internal;

namespace {

// Replaces any earlier file. Binary mode keeps line ends and NULs as given, and the temporary
// stream closes at the end of the statement, so the text is complete on disk before the settings
// are read.
void writesettingsfile(const std::string& text) {
  std::ofstream("vastreal.ini", std::ios::binary) << text;
}

// The table rows below fill these fields by position, so a change of order here silently changes
// what each row expects.
struct derived {
  uint32_t ramsize, maxblocksize, memorytreshold, blocksize, cachemaxblocksize, cacheblocksize;
};

} // namespace

TEST(Settings, DefaultsGiveTheDocumentedSizes) {
  restartsettings();
  EXPECT_EQ(Ramsize, 16777216u);
  EXPECT_EQ(CacheL1size, 8192u);
  EXPECT_EQ(CacheL2size, 262144u);
  EXPECT_EQ(Cacheburst, 32u);
  EXPECT_EQ(Memorytreshold, 16384u);
  EXPECT_EQ(Blocksize, 16384u);
  EXPECT_EQ(NProcessors, runnerthreads()); // 1 unless the runner sets NPROCESSORS
  EXPECT_EQ(Maxblocksize, 1572864u);
  // Cache settings are in bytes, the sizes derived from them in 8-byte words: 262144 / 8 = 32768
  // here, 32 / 8 = 4 for the burst and 8192 / 8 = 1024 for the L1 block.
  EXPECT_EQ(Cachetreshold, 32768u);
  EXPECT_EQ(Cacheburstblocksize, 4u);
  EXPECT_EQ(Cachemaxblocksize, 1024u);
  EXPECT_EQ(Cacheblocksize, 32u);
  // The workspace must start on a burst boundary: 8 * 4 = 32 bytes with the defaults.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(workspace) % (8 * Cacheburstblocksize), 0u);
}

TEST(Settings, FileAndEnvironmentCases) {
  struct testcase {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> environment;
    derived expected;
  };
  // Longer than the reader takes as one line: memorytreshold before it still counts, ramsize after
  // it is not reached.
  const std::string longline(300, 'x');
  // MAXBLOCKSIZE is in bytes: 100000 / 8 = 12500 words, rounded down to 3 * 2^12 = 12288. Text
  // that is no number gives 131072 there, while a bad RAMSIZE leaves the default. A treshold of
  // 1000 cuts Blocksize to 1000 and Cachemaxblocksize to the power of two below, 512, but
  // Cacheblocksize stays 32: it does not follow that cut.
  const testcase cases[] = {
      {"key case and blanks",
       "RamSize  =  33554432\n",
       {},
       {33554432, 3145728, 16384, 16384, 1024, 32}},
      {"two-word key ignored",
       "ram size = 33554432\n",
       {},
       {16777216, 1572864, 16384, 16384, 1024, 32}},
      {"value with letters", "memorytreshold=32M\n", {}, {16777216, 1572864, 32, 32, 32, 32}},
      {"environment wins",
       "ramsize=33554432\n",
       {{"RAMSIZE", "67108864"}},
       {67108864, 6291456, 16384, 16384, 1024, 32}},
      {"later line wins",
       "ramsize=33554432\nramsize=67108864\n",
       {},
       {67108864, 6291456, 16384, 16384, 1024, 32}},
      {"MAXBLOCKSIZE in bytes",
       "",
       {{"MAXBLOCKSIZE", "100000"}},
       {16777216, 12288, 16384, 16384, 1024, 32}},
      {"MAXBLOCKSIZE not a number",
       "",
       {{"MAXBLOCKSIZE", "lots"}},
       {16777216, 131072, 16384, 16384, 1024, 32}},
      {"L1 cache of 64 KiB",
       "",
       {{"CACHEL1SIZE", "65536"}},
       {16777216, 1572864, 16384, 16384, 8192, 64}},
      {"L1 cache cut by the treshold",
       "",
       {{"CACHEL1SIZE", "65536"}, {"MEMORYTRESHOLD", "4096"}},
       {16777216, 1572864, 4096, 4096, 4096, 64}},
      {"Blocksize cut to the treshold",
       "blocksize=50000\nmemorytreshold=1000\n",
       {},
       {16777216, 1572864, 1000, 1000, 512, 32}},
      {"long line ends the reading",
       "memorytreshold=2000\n" + longline + "\nramsize=33554432\n",
       {},
       {16777216, 1572864, 2000, 2000, 1024, 32}},
      {"line without = or key ignored",
       "ramsize 33554432\n=5\n   \nunknown=7\n",
       {},
       {16777216, 1572864, 16384, 16384, 1024, 32}},
      {"bad environment value",
       "",
       {{"RAMSIZE", "lots"}, {"BLOCKSIZE", " 77"}},
       {16777216, 1572864, 16384, 77, 1024, 32}},
      {"last line without line feed", "blocksize=99", {}, {16777216, 1572864, 16384, 99, 1024, 32}},
  };
  for (const testcase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text stands for no file at all, so the one the previous case wrote has to go.
    if (c.file.empty())
      std::filesystem::remove("vastreal.ini");
    else
      writesettingsfile(c.file);
    restartsettings(c.environment);
    EXPECT_EQ(Ramsize, c.expected.ramsize);
    EXPECT_EQ(Maxblocksize, c.expected.maxblocksize);
    EXPECT_EQ(Memorytreshold, c.expected.memorytreshold);
    EXPECT_EQ(Blocksize, c.expected.blocksize);
    EXPECT_EQ(Cachemaxblocksize, c.expected.cachemaxblocksize);
    EXPECT_EQ(Cacheblocksize, c.expected.cacheblocksize);
  }
  // The file goes first, since a restart would read it again and later tests would not start from
  // the defaults.
  std::filesystem::remove("vastreal.ini");
  restartsettings();
}

TEST(Settings, FilesThatAreNotTextLeaveTheDefaults) {
  // A directory of that name, and binary bytes with NULs and no line feeds.
  std::filesystem::create_directory("vastreal.ini");
  // Blocksize 100 shows that passing over the directory does not also skip the environment.
  restartsettings({{"BLOCKSIZE", "100"}});
  EXPECT_EQ(Ramsize, 16777216u);
  EXPECT_EQ(Blocksize, 100u);
  std::filesystem::remove("vastreal.ini");

  std::string binary;
  // 37 is odd, so every 256 steps run through all 256 byte values once; the 4096 bytes hold each
  // value 16 times.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  writesettingsfile(binary);
  restartsettings();
  // What such bytes set is left open; the test asks only that start-up survives them with a usable
  // workspace.
  EXPECT_EQ(Maxblocksize > 0, true);
  std::filesystem::remove("vastreal.ini");
  restartsettings();
}

// A FIFO of that name used to block the start-up for ever: it is passed over unopened, and the
// environment still applies. In a child process under an alarm, so that a wait fails the test.
TEST(SettingsDeathTest, FifoIsNotRead) {
  ASSERT_EQ(mkfifo("vastreal.ini", 0644), 0);
  // The child reports through its exit code, because a failed EXPECT inside it would not reach the
  // parent. If the alarm goes off, SIGALRM ends the child and ExitedWithCode(0) does not match.
  EXPECT_EXIT(
      {
        alarm(10);
        restartsettings({{"BLOCKSIZE", "100"}});
        std::exit(Ramsize == DEFAULT_RAMSIZE && Blocksize == 100 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  std::filesystem::remove("vastreal.ini");
}

TEST(SettingsDeathTest, UnusableSettingsAreRefused) {
  struct testcase {
    std::vector<std::pair<std::string, std::string>> environment;
    const char* message;
  };
  // MAXBLOCKSIZE 7 and CACHEBURST 4 are both less than one 8-byte word. The last RAMSIZE exceeds
  // 4294967295 and is refused for its range, with a message of its own, instead of being wrapped
  // to 32 bits.
  const testcase cases[] = {
      {{{"RAMSIZE", "1000000"}}, "Unusable setting Ramsize = 1000000"},
      {{{"CACHEBURST", "4"}}, "Unusable setting Cacheburst = 4"},
      {{{"MEMORYTRESHOLD", "0"}}, "Unusable setting Memorytreshold = 0"},
      {{{"BLOCKSIZE", "0"}}, "Unusable setting Blocksize = 0"},
      {{{"MAXBLOCKSIZE", "7"}}, "Unusable setting MAXBLOCKSIZE = 7"},
      {{{"CACHEL1SIZE", "0"}}, "Unusable setting CacheL1size = 0"},
      {{{"NPROCESSORS", "0"}}, "Unusable setting NProcessors = 0"},
      {{{"RAMSIZE", "99999999999"}}, "Unusable setting RAMSIZE: the value does not fit 32 bits"},
  };
  for (const testcase& c : cases) {
    SCOPED_TRACE(c.message);
    // A refused setting ends the program with exit code 1, not with the SIGABRT of an assertion.
    // Each case runs in a child, so the parent keeps its settings.
    EXPECT_EXIT(restartsettings(c.environment), testing::ExitedWithCode(1), c.message);
  }
  // More threads than the machine has are allowed.
  restartsettings({{"NPROCESSORS", "64"}});
  EXPECT_EQ(NProcessors, 64u);
  // A small Ramsize is usable when MAXBLOCKSIZE gives the workspace.
  restartsettings({{"RAMSIZE", "1000"}, {"MAXBLOCKSIZE", "8192"}});
  // 8192 bytes are 1024 words, already a power of two, so nothing is rounded off.
  EXPECT_EQ(Maxblocksize, 1024u);
  restartsettings();
}

// Each i makes a separate function with its own address, which lets the test register hooks that
// differ yet do nothing.
template <int i>
void releasenothing() {}

// The fold over the comma operator registers releasenothing<0>, <1> and so on in ascending order.
template <int... i>
void registerhooks(std::integer_sequence<int, i...>) {
  (registerrelease(RELEASE_FUNCTIONS, releasenothing<i>), ...);
}

// A hook registered again takes no room; a ninth different one stops, it is not dropped.
TEST(SettingsDeathTest, NinthReleaseHookStops) {
  // The twenty repeats take one place, and the eight that follow include releasenothing<0> again,
  // so exactly eight different hooks are held. Both checks run in children, which leaves the
  // parent's hook list as it was.
  EXPECT_EXIT(
      {
        for (int k = 0; k < 20; ++k) registerrelease(RELEASE_FUNCTIONS, releasenothing<0>);
        registerhooks(std::make_integer_sequence<int, 8>());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_DEATH(registerhooks(std::make_integer_sequence<int, 9>()),
               "Assertion failed at init line [0-9]+: releasehookcount < MAXRELEASEHOOKS");
}

TEST(Settings, RoundingDown) {
  struct testcase {
    uint32_t n, pow23, pow2, pow4root;
  };
  // pow23 is the largest 2^k or 3 * 2^k not above n, and pow4root the square root of the largest
  // power of four not above n. For 12500 these are 3 * 4096 = 12288 and, from 4096 = 4^6, 64. Zero
  // gives 0 throughout, and the last row checks that the top of the 32-bit range does not
  // overflow.
  const testcase cases[] = {
      {0, 0, 0, 0},
      {1, 1, 1, 1},
      {2, 2, 2, 1},
      {3, 3, 2, 1},
      {4, 4, 4, 2},
      {5, 4, 4, 2},
      {7, 6, 4, 2},
      {12500, 12288, 8192, 64},
      {3932160, 3145728, 2097152, 1024},
      {4294967295u, 3221225472u, 2147483648u, 32768},
  };
  for (const testcase& c : cases) {
    EXPECT_EQ(floorpow23(c.n), c.pow23) << c.n;
    EXPECT_EQ(floorpow2(c.n), c.pow2) << c.n;
    EXPECT_EQ(floorpow4root(c.n), c.pow4root) << c.n;
  }
}
