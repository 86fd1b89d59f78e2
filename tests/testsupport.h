// Shared helpers of the tests.
#pragma once

#include "config/radix.h"
#include "config/sanitizer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace vastreal_internal;

// The environment variables that the settings read.
extern const char* const SETTINGSVARIABLES[9];

// Restarts the library's settings with the given environment variables (all others of the
// nine unset) and the vastreal.ini of the current directory, if any. Every test process starts
// from the defaults in a fresh, empty current directory.
// NPROCESSORS of the test runner (the variable when the process started, else 1) stays set
// unless environment names it.
void restartsettings(const std::vector<std::pair<std::string, std::string>>& environment = {});

// The runner's thread count: NPROCESSORS when the test process started, 1 when unset.
uint32_t runnerthreads();

// Seed of the randomised tests: VASTREAL_TEST_SEED if set, else a fixed value.
uint64_t testseed();

// The names of the scratch files (*.vr) in the current directory, after this process has
// given up its spare files (which live stores may keep for reuse).
std::vector<std::string> scratchfiles();

// Runs a command through the shell; captures standard output and standard error; returns the
// exit status (or 128 + signal).
int runcommand(const std::string& command, std::string& out, std::string& err);

// Whether the tests run under AddressSanitizer, whose shadow memory needs an address space far
// beyond any lowered RLIMIT_AS (the out-of-memory tests are skipped there).
inline constexpr bool ADDRESSSANITIZER = VASTREAL_ADDRESSSANITIZER != 0;

// The same for ThreadSanitizer, whose shadow memory (and runtime library) does not load under a
// lowered limit either.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREADSANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool THREADSANITIZER = true;
#else
inline constexpr bool THREADSANITIZER = false;
#endif
#else
inline constexpr bool THREADSANITIZER = false;
#endif

// Lowers this process's address-space limit (RLIMIT_AS) to its present size plus extra bytes;
// for a child process that is to run out of memory. Returns false when it cannot.
bool limitaddressspace(uint64_t extra);

// Selects a radix for the scope of the guard; radix 10 again at its end.
class radixguard {
public:
  explicit radixguard(int32_t radix) { selectbase(radix); }
  ~radixguard() { selectbase(10); }
  radixguard(const radixguard&) = delete;
  radixguard& operator=(const radixguard&) = delete;
};
