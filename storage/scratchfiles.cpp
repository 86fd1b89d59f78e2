// Exclusive creation, the registry of live scratch files and the bounded set of their open
// descriptors, each under its own lock (the banner of scratchfiles.h says which and why).
#include "storage/scratchfiles.h"

#include "config/assertion.h"
#include "storage/workspace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vastreal_internal {

std::atomic<uint64_t> scratchreads{0};
std::atomic<uint64_t> scratchwrites{0};
std::atomic<uint64_t> scratchbytesread{0};
std::atomic<uint64_t> scratchbyteswritten{0};

namespace {

// ---- Names ----

// The form of scratchname: the number in at least eight decimal digits, then ".vr". Only
// async-signal-safe work, for the handler.
void formatname(int32_t n, char (&name)[16]) {
  constexpr int MINDIGITS = 8;
  constexpr char SUFFIX[] = ".vr";
  int digits = 0;
  for (int32_t m = n; m > 0; m /= 10) ++digits;
  if (digits < MINDIGITS) digits = MINDIGITS;
  int32_t m = n;
  for (int d = digits - 1; d >= 0; --d, m /= 10) name[d] = static_cast<char>('0' + m % 10);
  for (size_t k = 0; k < sizeof SUFFIX; ++k) name[digits + k] = SUFFIX[k];
}

// ---- The registry and its lock ----

// Holds off every signal in this thread, then takes the registry lock; the reverse at the end.
// A handler on another thread waits for the lock, so it never sees a file created and not yet
// entered, or an entry half removed; this thread cannot run the handler while it holds the lock.
std::atomic_flag registrylock; // clear

void takeregistrylock() {
  while (registrylock.test_and_set(std::memory_order_acquire)) sched_yield();
}

class registryheld {
public:
  registryheld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    takeregistrylock();
  }
  ~registryheld() {
    registrylock.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  registryheld(const registryheld&) = delete;
  registryheld& operator=(const registryheld&) = delete;

private:
  sigset_t before;
};

// Live numbers: the first INLINE_ENTRIES in a static array, the rest in a heap array that
// grows and is never returned. All constant-initialised, no destructors. Registry lock.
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

// The spare files and their bytes. Registry lock.
struct sparefile {
  int32_t file;
  uint64_t bytes;
};
sparefile spares[MAXSPAREFILES];
int32_t sparecount = 0;
uint64_t sparetotal = 0;

// ---- The descriptor table and its lock ----

// The open descriptors: file numbers and descriptors, with the time of their last use and the
// number of transfers holding them. Descriptor lock.
struct opendescriptor {
  int32_t file;
  int descriptor;
  uint64_t lastuse;
  int32_t users;
};
std::mutex descriptorlock;
opendescriptor descriptors[MAXSCRATCHDESCRIPTORS];
int32_t opencount = 0;
uint64_t usetime = 0;

// The functions below ending in "locked" require the descriptor lock.
int32_t findopenlocked(int32_t n) {
  for (int32_t i = 0; i < opencount; ++i)
    if (descriptors[i].file == n) return i;
  return -1;
}

// Slot i leaves the table; its descriptor is closed unless a transfer holds it (the holder
// closes it when done).
void dropslotlocked(int32_t i) {
  if (descriptors[i].users == 0) close(descriptors[i].descriptor);
  descriptors[i] = descriptors[--opencount];
}

void closeunheldlocked() {
  for (int32_t i = opencount - 1; i >= 0; --i)
    if (descriptors[i].users == 0) dropslotlocked(i);
}

// Enters descriptor d of file n, held by one transfer when held is set, closing the least
// recently used unheld ones beyond the limit. false when every kept one is held: d is then
// not kept (its holder closes it).
bool keeplocked(int32_t n, int d, bool held) {
  const int32_t limit = scratchdescriptorlimit();
  while (opencount >= limit) {
    int32_t oldest = -1;
    for (int32_t i = 0; i < opencount; ++i)
      if (descriptors[i].users == 0 &&
          (oldest < 0 || descriptors[i].lastuse < descriptors[oldest].lastuse))
        oldest = i;
    if (oldest < 0) return false;
    dropslotlocked(oldest);
  }
  descriptors[opencount++] = {n, d, ++usetime, held ? 1 : 0};
  return true;
}

// Permission bits 0664, as far as the umask allows. O_EXCL with O_CREAT fails when the name
// exists, also as a symbolic link (dangling or not), which is never followed.
constexpr int CREATEFLAGS = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t CREATEMODE = 0664;
constexpr int REOPENFLAGS = O_RDWR | O_CLOEXEC;

// open, once more after closing the unheld kept descriptors when the process has none left.
int openretryinglocked(const char* name, int flags) {
  int d = open(name, flags, CREATEMODE);
  if (d < 0 && (errno == EMFILE || errno == ENFILE) && opencount > 0) {
    closeunheldlocked();
    d = open(name, flags, CREATEMODE);
  }
  return d;
}

void closedescriptorof(int32_t n) {
  std::lock_guard<std::mutex> held(descriptorlock);
  const int32_t i = findopenlocked(n);
  if (i >= 0) dropslotlocked(i);
}

// ---- Spares and removal (registry lock) ----

// Files removed under the registry lock whose descriptors are closed once it is let go (the
// descriptor lock is never taken inside the registry lock, so that a handler interrupting a
// thread that holds the descriptor lock can still have the registry). At most the spares and
// the file that goes, twice over.
class removedfiles {
public:
  void add(int32_t n) { files[count++] = n; }
  ~removedfiles() {
    for (int32_t i = 0; i < count; ++i) closedescriptorof(files[i]);
  }

private:
  int32_t files[2 * MAXSPAREFILES + 2];
  int32_t count = 0;
};

// Removes spare i from the pool, not the file.
int32_t takesparelocked(int32_t i) {
  const int32_t n = spares[i].file;
  sparetotal -= spares[i].bytes;
  spares[i] = spares[--sparecount];
  return n;
}

int32_t smallestsparelocked() {
  int32_t smallest = 0;
  for (int32_t i = 1; i < sparecount; ++i)
    if (spares[i].bytes < spares[smallest].bytes) smallest = i;
  return smallest;
}

void removefilelocked(int32_t n, removedfiles& removed) {
  char name[16];
  formatname(n, name);
  unlink(name);
  leave(n);
  removed.add(n);
}

// The spares go when no store has a file any more.
void dropsparesifidlelocked(removedfiles& removed) {
  if (count == sparecount)
    while (sparecount > 0) removefilelocked(takesparelocked(sparecount - 1), removed);
}

} // namespace

scratchfilename nameofscratchfile(int32_t n) {
  scratchfilename name;
  formatname(n, name.text);
  return name;
}

int32_t newscratchfile(uint64_t wanted, sourcewhere where) {
  int32_t retry = -1; // a number tried again after closing descriptors for room
  for (;;) {
    int32_t n;
    int d, error = 0;
    {
      registryheld held;
      // The smallest spare of at least the bytes wanted, else the largest.
      if (retry < 0 && sparecount > 0) {
        int32_t best = -1, largest = 0;
        for (int32_t i = 0; i < sparecount; ++i) {
          if (spares[i].bytes >= wanted && (best < 0 || spares[i].bytes < spares[best].bytes))
            best = i;
          if (spares[i].bytes > spares[largest].bytes) largest = i;
        }
        return takesparelocked(best >= 0 ? best : largest);
      }
      n = retry >= 0 ? retry : scratchfilecounter++;
      char name[16];
      formatname(n, name);
      d = open(name, CREATEFLAGS, CREATEMODE);
      if (d >= 0) {
        if (enter(n)) {
          setfailurecleanup(removeallscratchfiles);
        } else {
          close(d);
          unlink(name);
          d = -1;
          error = ENOMEM;
        }
      } else {
        error = errno;
      }
    }
    if (d >= 0) {
      std::lock_guard<std::mutex> descriptorsheld(descriptorlock);
      if (!keeplocked(n, d, false)) close(d);
      return n;
    }
    if ((error == EMFILE || error == ENFILE) && retry < 0) {
      // Out of descriptors: the kept ones make room, and the same number is tried once more.
      std::lock_guard<std::mutex> descriptorsheld(descriptorlock);
      closeunheldlocked();
      retry = n;
      continue;
    }
    // The failure is reported with no lock held: its clean-up takes them.
    if (error != EEXIST) scratchfailure(n, error, SOURCE_DATASTRU, "fs->good ()", where);
    retry = -1;
  }
}

void removescratchfile(int32_t n) {
  removedfiles removed;
  registryheld held;
  removefilelocked(n, removed);
  dropsparesifidlelocked(removed);
}

void releasescratchfile(int32_t n, uint64_t bytes) {
  removedfiles removed;
  registryheld held;
  if (bytes > SPAREBYTES) {
    removefilelocked(n, removed);
    dropsparesifidlelocked(removed);
    return;
  }
  while (sparecount > 0 && (sparecount == MAXSPAREFILES || sparetotal + bytes > SPAREBYTES))
    removefilelocked(takesparelocked(smallestsparelocked()), removed);
  spares[sparecount++] = {n, bytes};
  sparetotal += bytes;
  dropsparesifidlelocked(removed);
}

int32_t sparescratchfiles() {
  registryheld held;
  return sparecount;
}

void removesparescratchfiles() {
  removedfiles removed;
  registryheld held;
  while (sparecount > 0) removefilelocked(takesparelocked(sparecount - 1), removed);
}

void forgetscratchfile(int32_t n) {
  closedescriptorof(n);
  removedfiles removed;
  registryheld held;
  leave(n);
  dropsparesifidlelocked(removed);
}

scratchdescriptorhold::scratchdescriptorhold(int32_t n) {
  std::lock_guard<std::mutex> held(descriptorlock);
  const int32_t i = findopenlocked(n);
  if (i >= 0) {
    descriptors[i].lastuse = ++usetime;
    ++descriptors[i].users;
    descriptor = descriptors[i].descriptor;
    return;
  }
  char name[16];
  formatname(n, name);
  descriptor = openretryinglocked(name, REOPENFLAGS);
  if (descriptor < 0) {
    openerror = errno;
    return;
  }
  keeplocked(n, descriptor, true);
}

scratchdescriptorhold::~scratchdescriptorhold() {
  if (descriptor < 0) return;
  std::lock_guard<std::mutex> held(descriptorlock);
  for (int32_t i = 0; i < opencount; ++i) {
    if (descriptors[i].descriptor == descriptor && descriptors[i].users > 0) {
      --descriptors[i].users;
      return;
    }
  }
  // Not kept, or dropped from the table while held: the holder closes it.
  close(descriptor);
}

void closescratchdescriptor(int32_t n) {
  closedescriptorof(n);
}

void closescratchdescriptors() {
  std::lock_guard<std::mutex> held(descriptorlock);
  while (opencount > 0) dropslotlocked(opencount - 1);
}

int32_t openscratchdescriptors() {
  std::lock_guard<std::mutex> held(descriptorlock);
  return opencount;
}

int32_t scratchdescriptorlimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return MAXSCRATCHDESCRIPTORS;
  const rlim_t share = limit.rlim_cur / 8;
  if (share < 1) return 1;
  return share < MAXSCRATCHDESCRIPTORS ? static_cast<int32_t>(share) : MAXSCRATCHDESCRIPTORS;
}

void scratchfailure(int32_t n, int error, const char* source, const char* condition,
                    sourcewhere where) {
  char detail[128];
  std::snprintf(detail, sizeof detail, "Scratch file %s: %s", nameofscratchfile(n).text,
                error ? std::strerror(error) : "ends before the words asked for");
  assertionfailed(source, static_cast<int>(where.line()), condition, detail);
}

int32_t livescratchfiles() {
  registryheld held;
  return count - sparecount;
}

void removeallscratchfiles() {
  closescratchdescriptors();
  registryheld held;
  sparecount = 0;
  sparetotal = 0;
  char name[16];
  for (int32_t i = 0; i < count; ++i) {
    formatname(entries[i], name);
    unlink(name);
  }
  count = 0;
}

void removeallscratchfilesatsignal() {
  // The lock is kept: the process ends after the handler, and no thread creates a file after
  // the removal.
  takeregistrylock();
  char name[16];
  for (int32_t i = 0; i < count; ++i) {
    formatname(entries[i], name);
    unlink(name);
  }
}

} // namespace vastreal_internal
