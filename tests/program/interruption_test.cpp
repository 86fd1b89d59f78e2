// A run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT removes its scratch files and ends by that
// signal.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto WAITFORFILES = std::chrono::seconds(30);

TEST(Interruption, SignalRemovesTheScratchFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every number above 8 words in a scratch file; long enough to be stopped midway.
      setenv("MEMORYTRESHOLD", "8", 1);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(DIDUZE_BINARY, DIDUZE_BINARY, "1000000", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + WAITFORFILES;
    while (scratchfiles().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(scratchfiles().empty()) << "no scratch file appeared";
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(scratchfiles().empty()) << scratchfiles().size() << " scratch files left";
  }
}

} // namespace
