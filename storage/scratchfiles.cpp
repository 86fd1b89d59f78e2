// Exclusive creation, the registry of live scratch files and the bounded set of their open
// descriptors.
#include "storage/scratchfiles.h"

#include "config/assertion.h"
#include "storage/workspace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

uint64_t vastreal_internal::scratchreads = 0;
uint64_t vastreal_internal::scratchwrites = 0;
uint64_t vastreal_internal::scratchbytesread = 0;
uint64_t vastreal_internal::scratchbyteswritten = 0;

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

// The open descriptors: file numbers and descriptors, with the time of their last use.
struct opendescriptor {
  int32_t file;
  int descriptor;
  uint64_t lastuse;
};
opendescriptor descriptors[MAXSCRATCHDESCRIPTORS];
int32_t opencount = 0;
uint64_t usetime = 0;

int32_t findopen(int32_t n) {
  for (int32_t i = 0; i < opencount; ++i)
    if (descriptors[i].file == n) return i;
  return -1;
}

void closeslot(int32_t i) {
  close(descriptors[i].descriptor);
  descriptors[i] = descriptors[--opencount];
}

// Enters descriptor d of file n, closing the least recently used ones beyond the limit.
void keep(int32_t n, int d) {
  const int32_t limit = scratchdescriptorlimit();
  while (opencount >= limit) {
    int32_t oldest = 0;
    for (int32_t i = 1; i < opencount; ++i)
      if (descriptors[i].lastuse < descriptors[oldest].lastuse) oldest = i;
    closeslot(oldest);
  }
  descriptors[opencount++] = {n, d, ++usetime};
}

// Permission bits 0664, as far as the umask allows. O_EXCL with O_CREAT fails when the name
// exists, also as a symbolic link (dangling or not), which is never followed.
constexpr int CREATEFLAGS = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t CREATEMODE = 0664;
constexpr int REOPENFLAGS = O_RDWR | O_CLOEXEC;

// open, once more after closing the kept descriptors when the process has none left.
int openretrying(const char* name, int flags) {
  int d = open(name, flags, CREATEMODE);
  if (d < 0 && (errno == EMFILE || errno == ENFILE) && opencount > 0) {
    closescratchdescriptors();
    d = open(name, flags, CREATEMODE);
  }
  return d;
}

// The spare files and their bytes.
struct sparefile {
  int32_t file;
  uint64_t bytes;
};
sparefile spares[MAXSPAREFILES];
int32_t sparecount = 0;
uint64_t sparetotal = 0;

// Removes spare i from the pool, not the file.
int32_t takespare(int32_t i) {
  const int32_t n = spares[i].file;
  sparetotal -= spares[i].bytes;
  spares[i] = spares[--sparecount];
  return n;
}

int32_t smallestspare() {
  int32_t smallest = 0;
  for (int32_t i = 1; i < sparecount; ++i)
    if (spares[i].bytes < spares[smallest].bytes) smallest = i;
  return smallest;
}

void removefile(int32_t n) {
  closescratchdescriptor(n);
  signalsheld held;
  std::remove(scratchname(n));
  leave(n);
}

// The spares go when no store has a file any more.
void dropsparesifidle() {
  if (count == sparecount)
    while (sparecount > 0) removefile(takespare(sparecount - 1));
}

} // namespace

int32_t newscratchfile(uint64_t wanted, sourcewhere where) {
  // The smallest spare of at least the bytes wanted, else the largest.
  if (sparecount > 0) {
    int32_t best = -1, largest = 0;
    for (int32_t i = 0; i < sparecount; ++i) {
      if (spares[i].bytes >= wanted && (best < 0 || spares[i].bytes < spares[best].bytes)) best = i;
      if (spares[i].bytes > spares[largest].bytes) largest = i;
    }
    return takespare(best >= 0 ? best : largest);
  }
  for (;;) {
    const int32_t n = scratchfilecounter++;
    int error = 0;
    {
      signalsheld held;
      const char* name = scratchname(n);
      const int d = openretrying(name, CREATEFLAGS);
      if (d >= 0) {
        if (enter(n)) {
          setfailurecleanup(removeallscratchfiles);
          keep(n, d);
          return n;
        }
        close(d);
        unlink(name);
        error = ENOMEM;
      } else {
        error = errno;
      }
    }
    if (error != EEXIST) scratchfailure(n, error, SOURCE_DATASTRU, "fs->good ()", where);
  }
}

void removescratchfile(int32_t n) {
  removefile(n);
  dropsparesifidle();
}

void releasescratchfile(int32_t n, uint64_t bytes) {
  if (bytes > SPAREBYTES) {
    removescratchfile(n);
    return;
  }
  while (sparecount > 0 && (sparecount == MAXSPAREFILES || sparetotal + bytes > SPAREBYTES))
    removefile(takespare(smallestspare()));
  spares[sparecount++] = {n, bytes};
  sparetotal += bytes;
  dropsparesifidle();
}

int32_t sparescratchfiles() {
  return sparecount;
}

void removesparescratchfiles() {
  while (sparecount > 0) removefile(takespare(sparecount - 1));
}

void forgetscratchfile(int32_t n) {
  closescratchdescriptor(n);
  {
    signalsheld held;
    leave(n);
  }
  dropsparesifidle();
}

int scratchdescriptor(int32_t n) {
  const int32_t i = findopen(n);
  if (i >= 0) {
    descriptors[i].lastuse = ++usetime;
    return descriptors[i].descriptor;
  }
  const int d = openretrying(scratchname(n), REOPENFLAGS);
  if (d >= 0) keep(n, d);
  return d;
}

void closescratchdescriptor(int32_t n) {
  const int32_t i = findopen(n);
  if (i >= 0) closeslot(i);
}

void closescratchdescriptors() {
  while (opencount > 0) closeslot(opencount - 1);
}

int32_t openscratchdescriptors() {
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
  std::snprintf(detail, sizeof detail, "Scratch file %s: %s", scratchname(n),
                error ? std::strerror(error) : "ends before the words asked for");
  assertionfailed(source, static_cast<int>(where.line()), condition, detail);
}

int32_t livescratchfiles() {
  return count - sparecount;
}

void removeallscratchfiles() {
  closescratchdescriptors();
  sparecount = 0;
  sparetotal = 0;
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
