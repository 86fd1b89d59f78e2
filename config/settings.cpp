// Settings, derived sizes, the workspace, and the library's start-up and exit sequence.
//
// The start-up sequence lives at the end of this file: one static object, constructed before
// any other static object of the program (init_priority), runs initsettings(); its destructor
// runs last and releases, in order, the program's constants, the function module's caches and
// then the workspace. Every other static of the library is constant-initialised (null handles,
// constexpr tables, the radix 10 defaults), so nothing else needs ordering.
#include "config/settings.h"

#include "config/transformlength.h"

#include "config/assertion.h"
#include "config/threadpool.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vastreal_internal {

uint32_t Ramsize = DEFAULT_RAMSIZE;
uint32_t CacheL1size = DEFAULT_CACHEL1SIZE;
uint32_t CacheL2size = DEFAULT_CACHEL2SIZE;
uint32_t Cacheburst = DEFAULT_CACHEBURST;
uint32_t Memorytreshold = DEFAULT_MEMORYTRESHOLD;
uint32_t Blocksize = DEFAULT_BLOCKSIZE;
uint32_t NProcessors = 1;
uint32_t Productcheck = DEFAULT_PRODUCTCHECK;

uint32_t Maxblocksize = 0;
uint32_t Cachetreshold = 0;
uint32_t Cacheburstblocksize = 0;
uint32_t Cachemaxblocksize = 0;
uint32_t Cacheblocksize = 0;

bool vastrealinitok = false;
uint64_t* workspace = nullptr;

namespace {

uint64_t* workspacearray = nullptr;

// Set while reading: the name of the first setting whose value does not fit 32 bits, and
// whether MAXBLOCKSIZE was given. Plain data, because start-up runs before dynamic
// initialisation of other statics.
const char* overflowlabel = nullptr;
bool maxblocksizegiven = false;
uint32_t maxblocksizebytes = 0;

// The unsigned reading rule: skip leading white space, read decimal digits, stop at the first
// other character. Returns false when no digit is found. Values beyond 32 bits are reported
// through overflowproblem (named by label) rather than wrapped.
bool readunsigned(const char* text, uint32_t& value, const char* label) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  uint64_t v = 0;
  bool toolarge = false;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    v = v * 10 + static_cast<uint64_t>(*text - '0');
    if (v > UINT32_MAX) {
      toolarge = true;
      v = UINT32_MAX + uint64_t{1};
    }
  }
  if (toolarge) {
    if (!overflowlabel) overflowlabel = label;
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

struct parameter {
  const char* key; // settings file key
  const char* env; // environment variable
  uint32_t* value;
};

const parameter parameters[] = {
    {"ramsize", "RAMSIZE", &Ramsize},
    {"cachel1size", "CACHEL1SIZE", &CacheL1size},
    {"cachel2size", "CACHEL2SIZE", &CacheL2size},
    {"cacheburst", "CACHEBURST", &Cacheburst},
    {"memorytreshold", "MEMORYTRESHOLD", &Memorytreshold},
    {"blocksize", "BLOCKSIZE", &Blocksize},
    {"nprocessors", "NPROCESSORS", &NProcessors},
    {"productcheck", "PRODUCTCHECK", &Productcheck},
};

// One line of the settings file: key = value.
void readsettingsline(const char* line) {
  const char* equals = std::strchr(line, '=');
  if (!equals) return;
  const char* p = line;
  while (p < equals && std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::string key;
  for (; p < equals && !std::isspace(static_cast<unsigned char>(*p)); ++p)
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (key.empty()) return;
  for (const parameter& param : parameters) {
    if (key == param.key) {
      uint32_t v;
      // A recognised key whose value is not a number leaves the parameter as it is.
      if (readunsigned(equals + 1, v, param.key)) *param.value = v;
      return;
    }
  }
}

// Reads "vastreal.ini" line by line. A line longer than the limit is handled by its first
// SETTINGS_LINE_LENGTH characters and ends the reading. A file that is not text (binary bytes)
// ends the reading at the first error; defaults and environment stay in force.
void readsettingsfile(std::FILE* file) {
  char line[SETTINGS_LINE_LENGTH + 1];
  while (std::fgets(line, sizeof line, file)) {
    size_t length = std::strlen(line);
    bool whole = (length > 0 && line[length - 1] == '\n') || std::feof(file);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (!whole) {
      // The line did not fit: it may be exactly the limit followed by its line feed.
      int next = std::fgetc(file);
      if (next == '\n' || next == EOF) whole = true;
    }
    readsettingsline(line);
    if (!whole) break;
  }
}

// "vastreal.ini" opened for reading when it is a regular file, else null. The file is opened
// without waiting (a FIFO without a writer would block the start-up for ever) and checked on
// the open descriptor, so nothing can swap it between check and reading.
std::FILE* opensettingsfile() {
  int descriptor = open("vastreal.ini", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "r");
  if (!file) close(descriptor);
  return file;
}

void readenvironment() {
  for (const parameter& param : parameters) {
    if (const char* text = std::getenv(param.env)) {
      uint32_t v;
      if (readunsigned(text, v, param.env)) *param.value = v;
    }
  }
}

// Maxblocksize in words from MAXBLOCKSIZE (bytes) or from Ramsize less the reserve.
uint32_t maxblocksizewords() {
  uint32_t bytes;
  if (const char* text = std::getenv("MAXBLOCKSIZE")) {
    maxblocksizegiven = true;
    if (!readunsigned(text, bytes, "MAXBLOCKSIZE")) bytes = DEFAULT_MAXBLOCKSIZE_BYTES;
  } else {
    maxblocksizegiven = false;
    bytes = Ramsize >= RAMSIZE_RESERVE ? Ramsize - RAMSIZE_RESERVE : 0;
  }
  maxblocksizebytes = bytes;
  return floorpow23(bytes / 8);
}

struct releasehook {
  int order;
  void (*release)();
};
inline constexpr int MAXRELEASEHOOKS = 8;
// The hooks, under releaselock: the caches of several threads register theirs.
std::mutex releaselock;
releasehook releasehooks[MAXRELEASEHOOKS];
int releasehookcount = 0;

// The hooks run outside the lock: they take their caches' locks, under which the caches
// register.
void runreleasehooks() {
  releasehook hooks[MAXRELEASEHOOKS];
  int count;
  {
    std::lock_guard<std::mutex> held(releaselock);
    count = releasehookcount;
    for (int i = 0; i < count; ++i) hooks[i] = releasehooks[i];
    releasehookcount = 0;
  }
  for (int order = RELEASE_PROGRAM; order <= RELEASE_FUNCTIONS; ++order)
    for (int i = 0; i < count; ++i)
      if (hooks[i].order == order) hooks[i].release();
}

} // namespace

void registerrelease(int order, void (*release)()) {
  // The hooks release static handles, which have destructors of their own: a function passed to
  // atexit after those handles were initialised runs before they are destroyed, so the hooks run
  // from there, while the handles still live (the run at shut-down then finds none left).
  std::lock_guard<std::mutex> held(releaselock);
  static bool atexitinstalled = false;
  if (!atexitinstalled) atexitinstalled = std::atexit(runreleasehooks) == 0;
  for (int i = 0; i < releasehookcount; ++i)
    if (releasehooks[i].release == release) return;
  vrassert(releasehookcount < MAXRELEASEHOOKS, SOURCE_INIT, "releasehookcount < MAXRELEASEHOOKS");
  releasehooks[releasehookcount++] = {order, release};
}

uint32_t floorpow2(uint32_t n) {
  if (n == 0) return 0;
  uint32_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

uint32_t floorpow23(uint32_t n) {
  if (n == 0) return 0;
  const uint64_t t = transformlength(n);
  return static_cast<uint32_t>(t == n ? t : shortertransformlength(t));
}

uint32_t floorpow4root(uint32_t n) {
  if (n == 0) return 0;
  uint64_t p = 1;
  while ((2 * p) * (2 * p) <= n) p *= 2;
  return static_cast<uint32_t>(p);
}

std::string settingsproblem() {
  auto describe = [](const char* name, uint32_t value, const char* why) {
    return std::string(name) + " = " + std::to_string(value) + ": " + why;
  };
  if (overflowlabel) return std::string(overflowlabel) + ": the value does not fit 32 bits";
  if (!maxblocksizegiven && Ramsize < RAMSIZE_RESERVE)
    return describe("Ramsize", Ramsize, "needs at least 2097152 bytes unless MAXBLOCKSIZE is set");
  if (Maxblocksize == 0)
    return maxblocksizegiven ? describe("MAXBLOCKSIZE", maxblocksizebytes, "needs at least 8 bytes")
                             : describe("Ramsize", Ramsize, "leaves no workspace");
  if (Cacheburst < 8) return describe("Cacheburst", Cacheburst, "needs at least 8 bytes");
  if (CacheL1size < 8) return describe("CacheL1size", CacheL1size, "needs at least 8 bytes");
  if (Memorytreshold == 0) return describe("Memorytreshold", Memorytreshold, "must not be 0");
  if (Blocksize == 0) return describe("Blocksize", Blocksize, "must not be 0");
  if (NProcessors == 0) return describe("NProcessors", NProcessors, "must not be 0");
  return {};
}

bool initsettings() {
  if (vastrealinitok) return false;
  vastrealinitok = true;

  // 1. Defaults (NProcessors keeps its value), 2. the file, 3. the environment.
  Ramsize = DEFAULT_RAMSIZE;
  CacheL1size = DEFAULT_CACHEL1SIZE;
  CacheL2size = DEFAULT_CACHEL2SIZE;
  Cacheburst = DEFAULT_CACHEBURST;
  Memorytreshold = DEFAULT_MEMORYTRESHOLD;
  Blocksize = DEFAULT_BLOCKSIZE;
  Productcheck = DEFAULT_PRODUCTCHECK;
  overflowlabel = nullptr;

  std::FILE* file = opensettingsfile();
  if (file) readsettingsfile(file);
  readenvironment();

  // 4. Derived sizes.
  Maxblocksize = maxblocksizewords();
  Cachetreshold = floorpow2(CacheL2size / 8);
  Cacheburstblocksize = floorpow2(Cacheburst / 8);
  Cachemaxblocksize = floorpow2(CacheL1size / 8);
  Cacheblocksize = floorpow4root(CacheL1size / 8);
  if (Blocksize > Memorytreshold) Blocksize = Memorytreshold;
  if (Cachemaxblocksize > Memorytreshold) Cachemaxblocksize = floorpow2(Memorytreshold);

  if (std::string problem = settingsproblem(); !problem.empty()) {
    if (file) std::fclose(file);
    std::fflush(stdout);
    std::fprintf(stderr, "Unusable setting %s\n", problem.c_str());
    std::exit(1);
  }

  // 5. The workspace, aligned to a cache burst. The floating-point unit is left as it is: the
  // word division computes exact quotients in integer arithmetic.
  size_t words = size_t{Maxblocksize} + Cacheburstblocksize - 1;
  workspacearray = new (std::nothrow) uint64_t[words];
  if (!workspacearray) {
    if (file) std::fclose(file);
    return true;
  }
  uintptr_t alignment = uintptr_t{Cacheburstblocksize} * 8;
  uintptr_t start = reinterpret_cast<uintptr_t>(workspacearray);
  workspace = reinterpret_cast<uint64_t*>((start + alignment - 1) / alignment * alignment);

  if (file) std::fclose(file);
  return false;
}

void deinitsettings() {
  if (!vastrealinitok) return;
  vastrealinitok = false;
  stopthreadpool();
  delete[] workspacearray;
  workspacearray = nullptr;
  workspace = nullptr;
}

namespace {

struct librarystartup {
  librarystartup() {
    bool failed = initsettings();
    vrassert(!failed, SOURCE_INIT, "!vastrealinitok");
  }
  ~librarystartup() {
    runreleasehooks();
    deinitsettings();
  }
};

[[gnu::init_priority(101)]] librarystartup startup;

} // namespace

} // namespace vastreal_internal
