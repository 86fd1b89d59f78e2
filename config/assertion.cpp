// The assertion failure: message, clean-up of scratch files, abnormal end. Nothing here allocates,
// so the same path serves when memory has run out.
#include "config/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace {

void (*failurecleanup)() = nullptr;

// The clean-up and the abnormal end, after the message.
[[noreturn]] void endafterfailure() {
  std::fflush(stderr);
  if (void (*cleanup)() = failurecleanup) {
    failurecleanup = nullptr; // a failure inside the clean-up must not loop
    cleanup();
  }
  std::abort();
}

} // namespace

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
  endafterfailure();
}

void allocationfailed(const char* source, int line, const char* what, uint64_t bytes) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s line %d: out of memory for %s of %llu bytes\n",
               source, line, what, static_cast<unsigned long long>(bytes));
  endafterfailure();
}

void outofmemory(uint64_t bytes) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed in operator new: out of memory for %llu bytes\n",
               static_cast<unsigned long long>(bytes));
  endafterfailure();
}

void stopoutofmemory() {
  std::fflush(stdout);
  std::fputs("Assertion failed in operator new: out of memory\n", stderr);
  endafterfailure();
}
