// Exclusive creation and the registry of live scratch files.
#include "storage/scratchfiles.h"

#include "config/assertion.h"
#include "storage/workspace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <csignal>

#include <pthread.h>
#include <unistd.h>

uint64_t scratchreads = 0;
uint64_t scratchwrites = 0;
uint64_t scratchbytesread = 0;
uint64_t scratchbyteswritten = 0;

namespace {

// Live numbers: the first INLINE_ENTRIES in a static array, the rest in a heap array that
// grows and is never returned. All constant-initialised, no destructors.
constexpr int32_t INLINE_ENTRIES = 64;
int32_t inlineentries[INLINE_ENTRIES];
int32_t* entries = inlineentries;
int32_t capacity = INLINE_ENTRIES;
int32_t count = 0;

bool enter(int32_t n) {
  if (count == capacity) {
    size_t bytes = sizeof(int32_t) * 2 * static_cast<size_t>(capacity);
    void* grown = entries == inlineentries ? std::malloc(bytes) : std::realloc(entries, bytes);
    if (!grown) return false;
    if (entries == inlineentries)
      for (int32_t i = 0; i < count; ++i) static_cast<int32_t*>(grown)[i] = inlineentries[i];
    entries = static_cast<int32_t*>(grown);
    capacity *= 2;
  }
  entries[count++] = n;
  return true;
}

// Recent files are usually the first to go, so the search runs from the end.
void leave(int32_t n) {
  for (int32_t i = count - 1; i >= 0; --i) {
    if (entries[i] == n) {
      entries[i] = entries[--count];
      return;
    }
  }
}

// Holds off every signal while the registry and the files disagree (a file created and not yet
// entered, an entry being removed), so that a handler removing the registered files sees them
// all. Signals that arrive meanwhile are delivered when it ends.
class signalsheld {
public:
  signalsheld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
  }
  ~signalsheld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  signalsheld(const signalsheld&) = delete;
  signalsheld& operator=(const signalsheld&) = delete;

private:
  sigset_t before;
};

} // namespace

int32_t newscratchfile() {
  for (;;) {
    int32_t n = scratchfilecounter++;
    const char* name = scratchname(n);
    signalsheld held;
    // "x": fails when the name exists, and never follows a symbolic link.
    if (std::FILE* file = std::fopen(name, "wbx")) {
      bool closed = std::fclose(file) == 0;
      if (!closed || !enter(n)) {
        std::remove(name);
        return -1;
      }
      setfailurecleanup(removeallscratchfiles);
      // Permission bits 0664, as far as the umask allows.
      std::error_code ignored;
      std::filesystem::permissions(name, std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove, ignored);
      return n;
    }
    std::error_code error;
    bool taken = std::filesystem::exists(std::filesystem::symlink_status(name, error));
    if (!taken) return -1;
  }
}

void removescratchfile(int32_t n) {
  signalsheld held;
  std::remove(scratchname(n));
  leave(n);
}

void forgetscratchfile(int32_t n) {
  signalsheld held;
  leave(n);
}

int32_t livescratchfiles() {
  return count;
}

void removeallscratchfiles() {
  for (int32_t i = 0; i < count; ++i) std::remove(scratchname(entries[i]));
  count = 0;
}

void removeallscratchfilesatsignal() {
  // The form of scratchname: the number in at least eight decimal digits, then ".vr".
  constexpr int MINDIGITS = 8;
  constexpr char SUFFIX[] = ".vr";
  char name[16];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = entries[i];
    int digits = 0;
    for (int32_t m = n; m > 0; m /= 10) ++digits;
    if (digits < MINDIGITS) digits = MINDIGITS;
    int32_t m = n;
    for (int d = digits - 1; d >= 0; --d, m /= 10) name[d] = static_cast<char>('0' + m % 10);
    for (size_t k = 0; k < sizeof SUFFIX; ++k) name[digits + k] = SUFFIX[k];
    unlink(name);
  }
}
