// Shared helpers of the tests.
#include "testsupport.h"

#include "config/settings.h"
#include "storage/scratchfiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vastreal_internal;

// Helpers that let tests control their process and look at its results. Settings pass through
// environment variables: a restart clears the names in this table, sets the chosen values and
// initialises again, so nothing leaks from one test to the next. The other helpers list scratch
// files in the current directory, run shell commands and cap memory.
const char* const SETTINGSVARIABLES[9] = {"RAMSIZE",     "CACHEL1SIZE",    "CACHEL2SIZE",
                                          "CACHEBURST",  "MEMORYTRESHOLD", "BLOCKSIZE",
                                          "NPROCESSORS", "MAXBLOCKSIZE",   "PRODUCTCHECK"};

uint32_t runnerthreads() {
  // Computed once and then kept, so later changes to the variable have no effect; unset, zero or
  // non-numeric text gives 1.
  static const uint32_t threads = [] {
    const char* text = std::getenv("NPROCESSORS");
    const unsigned long n = text ? std::strtoul(text, nullptr, 10) : 1;
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
  }();
  return threads;
}

void restartsettings(const std::vector<std::pair<std::string, std::string>>& environment) {
  const uint32_t threads = runnerthreads(); // read before the first unsetenv
  deinitsettings();
  for (const char* name : SETTINGSVARIABLES) unsetenv(name);
  // The runner's thread count stays in force (also for the programs the tests start) unless
  // the test names NPROCESSORS itself; start-up does not reset NProcessors, so it is set here.
  if (threads != 1) setenv("NPROCESSORS", std::to_string(threads).c_str(), 1);
  NProcessors = 1;
  // Applied last, so a test's own NPROCESSORS replaces the runner's.
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  initsettings();
}

uint64_t testseed() {
  // Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8.
  if (const char* text = std::getenv("VASTREAL_TEST_SEED")) return std::strtoull(text, nullptr, 0);
  return 20261222;
}

std::vector<std::string> scratchfiles() {
  // Spares kept for reuse would otherwise be listed as leftovers.
  removesparescratchfiles();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".vr") names.push_back(entry.path().filename().string());
  return names;
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

int runcommand(const std::string& command, std::string& out, std::string& err) {
  std::string base = std::filesystem::temp_directory_path() / ("vrcmd" + std::to_string(getpid()));
  // The parentheses make the redirections cover a whole command list such as "a; b".
  std::string full = "(" + command + ") >" + base + ".out 2>" + base + ".err";
  int status = std::system(full.c_str());
  out = slurp(base + ".out");
  err = slurp(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell convention: signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

bool limitaddressspace(uint64_t extra) {
  // The first field of /proc/self/statm: the address space in pages.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  if (!(statm >> pages)) return false;
  const uint64_t bytes = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + extra;
  // The hard limit drops too, so an unprivileged process cannot raise it again; call this in a
  // child process.
  const rlimit limit = {bytes, bytes};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
