// The end of a run whose digits cannot be written: one line naming the system's reason, exit
// status 3, no timing line and no scratch file left.
#include "pirun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Run, FailedWriteOfTheDigitsIsReported) {
  struct testcase {
    const char* command; // diduze's arguments, redirections and settings
    const char* reason;
  };
  const testcase cases[] = {
      {"1000 >/dev/full", "No space left on device"},
      {"1000 >&-", "Bad file descriptor"},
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

} // namespace
