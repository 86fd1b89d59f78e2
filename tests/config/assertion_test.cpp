// The assertion facility: message form, abnormal end, clean-up hook.
#include "config/assertion.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace vastreal_internal;

namespace {
// Goes to stderr, the stream a death test matches, so a pattern can require this line after the
// assertion message.
void writemarker() {
  std::fputs("clean-up ran\n", stderr);
}
} // namespace

TEST(AssertionDeathTest, MessageNamesSourceLineAndCondition) {
  // The lambda must stay on the very next line, since the expected message is built from this
  // number.
  const int line = __LINE__ + 1;
  auto fail = [] { vrassert(false, SOURCE_DATASTRU, "fs->good ()"); };
  EXPECT_DEATH(fail(), "^Assertion failed at datastru line " + std::to_string(line) +
                           ": fs->good \\(\\)\n");
  // EXPECT_DEATH accepts any signal or nonzero exit code; this form also requires that the end is
  // SIGABRT.
  EXPECT_EXIT(vrassert(false, SOURCE_VRFUNC, "u.sign () > 0"), testing::KilledBySignal(SIGABRT),
              "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\) > 0");
}

TEST(AssertionDeathTest, RunsTheCleanUpBeforeItEnds) {
  // The statement runs in a child process, so the hook set there does not stay installed for later
  // tests.
  EXPECT_DEATH(
      {
        setfailurecleanup(writemarker);
        vrassert(false, SOURCE_INIT, "!vastrealinitok");
      },
      "!vastrealinitok\nclean-up ran");
}

TEST(AssertionDeathTest, OutOfMemoryNamesWhatAndRunsTheCleanUp) {
  // With ^ and $ the pattern must cover the whole of stderr, so a second message or a second run
  // of the clean-up would fail it.
  EXPECT_EXIT(
      {
        setfailurecleanup(writemarker);
        allocationfailed(SOURCE_MODINT, 123, "a word array", 131072);
      },
      testing::KilledBySignal(SIGABRT),
      "^Assertion failed at modint line 123: out of memory for a word array of 131072 bytes\n"
      "clean-up ran\n$");
  EXPECT_EXIT(
      {
        setfailurecleanup(writemarker);
        outofmemory(1048576);
      },
      testing::KilledBySignal(SIGABRT),
      "^Assertion failed in operator new: out of memory for 1048576 bytes\nclean-up ran\n$");
  EXPECT_EXIT(
      {
        setfailurecleanup(writemarker);
        stopoutofmemory();
      },
      testing::KilledBySignal(SIGABRT),
      "^Assertion failed in operator new: out of memory\nclean-up ran\n$");
}

TEST(Assertion, PassesSilently) {
  vrassert(true, SOURCE_MODINT, "never written");
  SUCCEED();
}
