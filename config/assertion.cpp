// The assertion failure: message, clean-up of scratch files, abnormal end.
#include "config/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace {
void (*failurecleanup)() = nullptr;
}

void setfailurecleanup(void (*cleanup)()) {
  failurecleanup = cleanup;
}

void assertionfailed(const char* source, int line, const char* condition) {
  assertionfailed(source, line, condition, nullptr);
}

void assertionfailed(const char* source, int line, const char* condition, const char* detail) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", source, line, condition);
  if (detail) std::fprintf(stderr, "%s\n", detail);
  std::fflush(stderr);
  if (void (*cleanup)() = failurecleanup) {
    failurecleanup = nullptr; // a failure inside the clean-up must not loop
    cleanup();
  }
  std::abort();
}
