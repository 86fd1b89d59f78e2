// The ends of a run that fails: digits that cannot be written (one line naming the system's
// reason, exit status 3, no timing line), memory that runs out (one line naming the allocation,
// then the abort); neither leaves a scratch file.
#include "pirun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

using namespace vastreal_internal;

namespace {

TEST(Run, FailedWriteOfTheDigitsIsReported) {
  struct testcase {
    const char* command; // diduze's arguments, redirections and settings
    const char* reason;
  };
  const testcase cases[] = {
      {"1000 >/dev/full", "No space left on device"},
      {"1000 >&-", "Bad file descriptor"},
      // Long enough for a scratch file to be open while the digits are written: it must not
      // take the closed descriptor's number.
      {"100000 >&-", "Bad file descriptor"},
      // The number itself in a scratch file.
      {"10000 >/dev/full", "No space left on device"},
  };
  for (const testcase& c : cases) {
    SCOPED_TRACE(c.command);
    std::string out, err;
    const int status =
        runcommand(std::string("MEMORYTRESHOLD=8 ") + DIDUZE_BINARY + " " + c.command, out, err);
    EXPECT_EQ(status, 3) << err;
    std::vector<std::string> lines = textlines(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("Cannot write the digits: ") + c.reason);
    EXPECT_EQ(err.find("Total CPU time"), std::string::npos);
    EXPECT_TRUE(scratchfiles().empty()) << scratchfiles().size() << " scratch files left";
  }
}

// (ulimit -v 25000; MAXBLOCKSIZE=16777216 diduze 3000000) ended in an uncaught exception with
// two scratch files left. Address-space limits from too small for the start-up upwards: each run
// stops with one line naming the allocation and leaves no file, up to the first that stops midway
// (then numbers live in scratch files).
TEST(Run, OutOfMemoryStopsWithOneLineAndNoScratchFile) {
  if (ADDRESSSANITIZER || THREADSANITIZER)
    GTEST_SKIP() << "the address-space limit cannot apply under the sanitizer";
  const std::regex startup("Assertion failed at init line [0-9]+: !vastrealinitok\n");
  const std::regex midway("Assertion failed (at modint line [0-9]+: out of memory for a word "
                          "array of [0-9]+ bytes|in operator new: out of memory for [0-9]+ bytes)\n");
  bool stoppedmidway = false;
  for (int kib = 16000; kib <= 64000 && !stoppedmidway; kib += 1000) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    std::string out, err;
    const int status = runcommand("ulimit -v " + std::to_string(kib) +
                                      "; MAXBLOCKSIZE=16777216 " + DIDUZE_BINARY + " 3000000",
                                  out, err);
    ASSERT_EQ(status, 128 + SIGABRT) << err;
    const size_t message = err.find("Assertion failed");
    ASSERT_NE(message, std::string::npos) << err;
    const std::string line = err.substr(message);
    if (!std::regex_match(line, startup)) {
      EXPECT_TRUE(std::regex_match(line, midway)) << line;
      stoppedmidway = true;
    }
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(scratchfiles().empty()) << scratchfiles().size() << " scratch files left";
  }
  EXPECT_TRUE(stoppedmidway);
}

} // namespace
