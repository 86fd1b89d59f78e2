// A run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT, also by the same signal sent twice at once,
// removes its scratch files and ends by that signal; a run whose reader of the digits has gone
// does the same with SIGPIPE, or reports the failed write when SIGPIPE is ignored; a signal
// ignored at the start stays ignored.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vastreal_internal;

namespace {

constexpr auto WAITFORFILES = std::chrono::seconds(30);
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Starts diduze digits with every number above 8 words in a scratch file (so that files exist
// early and a long run can be stopped midway). Standard output goes to outfd (-1: /dev/null),
// standard error to the file ERRFILE; the signal ignored (0: none) is ignored in the child.
const char* const ERRFILE = "diduze.err";

pid_t startdiduze(const char* digits, int outfd = -1, int ignored = 0) {
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("MEMORYTRESHOLD", "8", 1);
  // Opened close-on-exec: only the two duplicates reach diduze.
  dup2(outfd >= 0 ? outfd : open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
  dup2(open(ERRFILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), STDERR_FILENO);
  // The test runner's dispositions are not the premise: SIGPIPE is in its default action
  // unless the case ignores it.
  std::signal(SIGPIPE, SIG_DFL);
  if (ignored != 0) std::signal(ignored, SIG_IGN);
  execl(DIDUZE_BINARY, DIDUZE_BINARY, digits, static_cast<char*>(nullptr));
  _exit(127);
}

// Waits until the child's first scratch file appears.
void waitforscratchfiles() {
  const auto deadline = std::chrono::steady_clock::now() + WAITFORFILES;
  while (scratchfiles().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(scratchfiles().empty()) << "no scratch file appeared";
}

std::string lastline(const char* path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

int waitforstatus(pid_t child) {
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

void expectendedby(int status, int sig) {
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_TRUE(scratchfiles().empty()) << scratchfiles().size() << " scratch files left";
}

TEST(Interruption, SignalRemovesTheScratchFiles) {
  for (int sig : SIGNALS) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    const pid_t child = startdiduze("1000000");
    ASSERT_GT(child, 0);
    waitforscratchfiles();
    kill(child, sig);
    expectendedby(waitforstatus(child), sig);
  }
}

// A supervisor signals the process and then its group: the second signal comes while the first
// is being delivered or handled. With the handler reset on entry it used to end the process
// at once, leaving the files. Several rounds, as the window is narrow.
TEST(Interruption, SignalSentTwiceStillRemovesTheScratchFiles) {
  constexpr int ROUNDS = 10;
  for (int sig : SIGNALS) {
    for (int round = 0; round < ROUNDS; ++round) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " round " + std::to_string(round));
      const pid_t child = startdiduze("1000000");
      ASSERT_GT(child, 0);
      waitforscratchfiles();
      kill(child, sig);
      kill(child, sig);
      expectendedby(waitforstatus(child), sig);
      if (HasFailure()) return;
    }
  }
}

// The reader takes the first bytes of the digits and goes (diduze N | head -c 10).
TEST(Interruption, ClosedPipeRemovesTheScratchFiles) {
  struct testcase {
    const char* name;
    int ignored; // SIGPIPE ignored by the parent: the write fails instead
  };
  for (const testcase& c : {testcase{"SIGPIPE in its default action", 0},
                            testcase{"SIGPIPE ignored", SIGPIPE}}) {
    SCOPED_TRACE(c.name);
    int pipeends[2];
    ASSERT_EQ(pipe2(pipeends, O_CLOEXEC), 0); // the child must not hold the reading end
    // The pipe holds a page, far less than the 20000 digits; the number itself is in a
    // scratch file.
    fcntl(pipeends[1], F_SETPIPE_SZ, 4096);
    const pid_t child = startdiduze("20000", pipeends[1], c.ignored);
    ASSERT_GT(child, 0);
    close(pipeends[1]);
    char head[10];
    EXPECT_EQ(read(pipeends[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, 2), "3.");
    close(pipeends[0]);
    const int status = waitforstatus(child);
    if (c.ignored == 0) {
      expectendedby(status, SIGPIPE);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 3);
      EXPECT_EQ(lastline(ERRFILE), "Cannot write the digits: Broken pipe");
      EXPECT_TRUE(scratchfiles().empty()) << scratchfiles().size() << " scratch files left";
    }
  }
}

// nohup: a hangup ignored when the run starts does not stop it; a termination still does.
TEST(Interruption, SignalIgnoredAtTheStartStaysIgnored) {
  const pid_t child = startdiduze("1000000", -1, SIGHUP);
  ASSERT_GT(child, 0);
  waitforscratchfiles();
  kill(child, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the hangup ended the run, status " << status;
  kill(child, SIGTERM);
  expectendedby(waitforstatus(child), SIGTERM);
}

} // namespace
