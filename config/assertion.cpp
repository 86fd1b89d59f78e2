// The assertion failure: message, clean-up of scratch files, abnormal end. Nothing here allocates,
// so the same path serves when memory has run out.
//
// Threads: the first thread that fails owns the end of the process: it writes its message, runs
// the clean-up and aborts. A thread that fails meanwhile writes nothing and waits for the end
// (its failure is most likely a consequence of the first). A failure inside the clean-up, on the
// owning thread, writes its message and aborts at once.
#include "config/assertion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vastreal_internal {

namespace {

std::atomic<void (*)()> failurecleanup{nullptr};
std::atomic<const void*> failingthread{nullptr}; // the tag of the thread that failed first

const void* thisthread() {
  thread_local const char tag = 0;
  return &tag;
}

// Returns on the thread that failed first (or fails again); every other one waits here for the
// process to end.
void claimfailure() {
  const void* self = thisthread();
  const void* first = nullptr;
  if (failingthread.compare_exchange_strong(first, self) || first == self) return;
  for (;;) pause();
}

// The clean-up and the abnormal end, after the message.
[[noreturn]] void endafterfailure() {
  std::fflush(stderr);
  // A failure inside the clean-up must not loop: the hook is taken once.
  if (void (*cleanup)() = failurecleanup.exchange(nullptr)) cleanup();
  std::abort();
}

} // namespace

void setfailurecleanup(void (*cleanup)()) {
  failurecleanup.store(cleanup);
}

void assertionfailed(const char* source, int line, const char* condition) {
  assertionfailed(source, line, condition, nullptr);
}

void assertionfailed(const char* source, int line, const char* condition, const char* detail) {
  claimfailure();
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", source, line, condition);
  if (detail) std::fprintf(stderr, "%s\n", detail);
  endafterfailure();
}

void allocationfailed(const char* source, int line, const char* what, uint64_t bytes) {
  claimfailure();
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s line %d: out of memory for %s of %llu bytes\n",
               source, line, what, static_cast<unsigned long long>(bytes));
  endafterfailure();
}

void outofmemory(uint64_t bytes) {
  claimfailure();
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed in operator new: out of memory for %llu bytes\n",
               static_cast<unsigned long long>(bytes));
  endafterfailure();
}

void stopoutofmemory() {
  claimfailure();
  std::fflush(stdout);
  std::fputs("Assertion failed in operator new: out of memory\n", stderr);
  endafterfailure();
}

} // namespace vastreal_internal
