// The digit store: words in memory or in a scratch file, reached through the block protocol.
// A DISK store's file is created exclusively and reached by positioned transfers on a
// descriptor the registry keeps open; every transfer is checked, so a file that cannot be
// created, written or read stops the run ("fs->good ()", then the file's name and the system's
// reason) and the failure clean-up removes this run's scratch files. A store's file may be a
// spare one of an earlier store, longer than the store and holding stale words: the store
// writes or zeroes every word before it reads it, and cuts the file when it hands it over.
// Zero words at a file's end are a hole made by extending its length: nothing is written.
#include "storage/datastore.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vastreal_internal {

namespace {

constexpr uint64_t WORDBYTES = sizeof(uint64_t);

// A store location as requested, with AUTOMATIC resolved by the size in question.
int32_t resolvelocation(int32_t location, uint32_t size) {
  if (location != AUTOMATIC) return location;
  return size > Memorytreshold ? DISK : MEMORY;
}

void zerowords(uint64_t* words, uint32_t n) {
  if (n > 0) std::memset(words, 0, size_t{n} * WORDBYTES);
}

// The longest buffer a store may take for its own transfers: Maxblocksize words, but while
// the workspace is lent (a memory store holds it, the source of a copy for instance) only
// what the heap serves, so that a transfer never asks for the workspace a second time.
uint32_t transferlength() {
  return workspaceused ? std::min(Memorytreshold, Maxblocksize) : Maxblocksize;
}

// Words from..to - 1 of a store's file become zeros, and the file holds at least to words. A
// reused file may hold stale words there: those are overwritten from a zero buffer of at most
// transferlength() words; beyond the file's end its length is extended, the new words a hole.
void zerorange(scratchstream file, uint32_t from, uint32_t to) {
  if (to <= from) return;
  const uint64_t length = file.length();
  const uint64_t stale = std::min<uint64_t>((length + WORDBYTES - 1) / WORDBYTES, to);
  if (stale > from) {
    const uint32_t n = static_cast<uint32_t>(stale - from);
    const uint32_t buffer = std::min(n, transferlength());
    uint64_t* zeros = wordalloc(buffer);
    vrassert(zeros != nullptr, SOURCE_DATASTRU, "data");
    zerowords(zeros, buffer);
    for (uint32_t done = 0; done < n;) {
      const uint32_t piece = std::min(n - done, buffer);
      file.write(from + done, zeros, piece);
      done += piece;
    }
    wordfree(zeros);
  }
  if (uint64_t{to} * WORDBYTES > length) file.setlength(uint64_t{to} * WORDBYTES);
}

// Gives a MEMORY store a scratch file for words words and makes it DISK: a new, empty file,
// or a spare one whose stale words the store never reads (it writes or zeroes each word first).
void gotodisk(datastore& s, uint32_t words) {
  s.fileindex = newscratchfile(uint64_t{words} * WORDBYTES);
  s.location = DISK;
}

// A store's file goes: kept as a spare for the next store, or removed.
void leavedisk(datastore& s) {
  releasescratchfile(s.fileindex, uint64_t{s.size} * WORDBYTES);
  s.fileindex = -1;
}

} // namespace

// ---- Construction and destruction ----

datastore::datastore(uint32_t size, uint64_t* init, int32_t location, bool zerofill)
    : size(size), location(resolvelocation(location, size)) {
  if (this->location == DISK) {
    gotodisk(*this, size);
    if (init) {
      openfile().write(0, init, size);
      wordfree(init);
    } else if (zerofill) {
      zerorange(openfile(), 0, size);
    }
    data = nullptr;
  } else if (size == 0) {
    wordfree(init);
    data = nullptr;
  } else if (init) {
    data = init;
  } else {
    data = wordalloc(size);
    vrassert(data != nullptr, SOURCE_DATASTRU, "data");
    if (zerofill) zerowords(data, size);
  }
  gotdata = false;
}

datastore::datastore(datastore& source, uint32_t count, int32_t location, uint32_t newsize) {
  uint32_t copied = std::min(count, source.size);
  if (newsize == ALLWORDS) newsize = copied;
  // The new size bounds the copy, so a short new size can never overrun the new array.
  copied = std::min(copied, newsize);
  int32_t target = location == AUTOMATIC ? source.location : location;

  if (target == DISK) {
    gotodisk(*this, newsize);
    const scratchstream file = openfile();
    uint32_t longest = source.location == DISK ? transferlength() : Maxblocksize;
    for (uint32_t position = 0; position < copied;) {
      uint32_t chunk = std::min(copied - position, longest);
      const uint64_t* words = source.fetchblock(position, chunk);
      file.write(position, words, chunk);
      source.dropblock();
      position += chunk;
    }
    zerorange(file, copied, newsize);
    data = nullptr;
  } else {
    this->location = MEMORY;
    if (newsize > 0) {
      data = wordalloc(newsize);
      vrassert(data != nullptr, SOURCE_DATASTRU, "data");
      for (uint32_t position = 0; position < copied;) {
        uint32_t chunk = std::min(copied - position, Blocksize);
        copywords(data + position, source.fetchblock(position, chunk), chunk);
        source.dropblock();
        position += chunk;
      }
      zerowords(data + copied, newsize - copied);
    }
  }
  size = newsize;
  gotdata = false;
}

datastore datastore::borrow(uint64_t* words, uint32_t size) {
  datastore s(0, nullptr, MEMORY, false);
  s.size = size;
  s.data = words;
  s.borrowed = true;
  return s;
}

datastore::datastore(datastore&& other) noexcept
    : size(other.size), location(other.location), data(other.data), gotdata(other.gotdata),
      blockpos(other.blockpos), blocklen(other.blocklen), fileindex(other.fileindex),
      borrowed(other.borrowed) {
  other.borrowed = false;
  other.size = 0;
  other.location = MEMORY;
  other.data = nullptr;
  other.gotdata = false;
  other.blockpos = 0;
  other.blocklen = 0;
  other.fileindex = -1;
}

datastore::~datastore() {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  if (location == DISK) {
    leavedisk(*this);
  } else if (!borrowed) {
    wordfree(data);
  }
}

// ---- Block protocol ----

uint64_t* datastore::fetchstored(uint32_t position, uint32_t count) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  gotdata = true;
  if (location == MEMORY) return data ? data + position : nullptr;

  vrassert(!data, SOURCE_DATASTRU, "!data");
  blockpos = position;
  blocklen = count;
  data = wordalloc(count);
  vrassert(data != nullptr, SOURCE_DATASTRU, "data");
  openfile().read(position, data, count);
  return data;
}

uint64_t* datastore::preparestored(uint32_t position, uint32_t count) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  gotdata = true;
  if (location == MEMORY) return data ? data + position : nullptr;

  vrassert(!data, SOURCE_DATASTRU, "!data");
  blockpos = position;
  blocklen = count;
  data = wordalloc(count);
  vrassert(data != nullptr, SOURCE_DATASTRU, "data");
  return data;
}

void datastore::storestored() {
  vrassert(gotdata, SOURCE_DATASTRU, "gotdata");
  if (location == DISK) {
    vrassert(data != nullptr, SOURCE_DATASTRU, "data");
    openfile().write(blockpos, data, blocklen);
    wordfree(data);
    data = nullptr;
  }
  gotdata = false;
}

void datastore::dropstored() {
  vrassert(gotdata, SOURCE_DATASTRU, "gotdata");
  if (location == DISK) {
    wordfree(data);
    data = nullptr;
  }
  gotdata = false;
}

// ---- Whole-store operations ----

void datastore::resize(uint32_t newsize) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  vrassert(!borrowed, SOURCE_DATASTRU, "!borrowed");
  if (location == DISK) {
    vrassert(!data, SOURCE_DATASTRU, "!data");
    if (newsize < size) {
      openfile().setlength(uint64_t{newsize} * WORDBYTES);
    } else if (newsize > size) {
      zerorange(openfile(), size, newsize);
    }
  } else if (newsize == 0) {
    wordfree(data);
    data = nullptr;
  } else {
    uint32_t kept = std::min(size, newsize);
    uint64_t* old = data;
    // When both arrays would be the workspace, the words stay where they are and the store
    // keeps its loan (given back in between, another thread could take it).
    // A short heap array that holds the new size stays too (the word cache takes it back by its
    // capacity).
    const bool inplace = old && ((old == workspace && newsize > Memorytreshold) ||
                                 (old != workspace && old[-1] <= Cachedwords && newsize <= old[-1]));
    if (inplace) vrassert(newsize <= Maxblocksize, SOURCE_MODINT, "size <= Maxblocksize");
    uint64_t* newdata = inplace ? old : wordalloc(newsize);
    vrassert(newdata != nullptr, SOURCE_DATASTRU, "newdata");
    if (newdata != old) copywords(newdata, old, kept);
    zerowords(newdata + kept, newsize - kept);
    if (!inplace) wordfree(old);
    data = newdata;
  }
  size = newsize;
}

void datastore::changelocation(int32_t newlocation, uint32_t newsize) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  vrassert(!borrowed, SOURCE_DATASTRU, "!borrowed");
  // 1. The tail is dropped before anything moves.
  if (newsize == ALLWORDS) newsize = size;
  if (newsize < size) size = newsize;
  newlocation = resolvelocation(newlocation, newsize);

  if (location == DISK && newlocation == MEMORY) {
    // 2. Read the words into a new array, then give up the file.
    vrassert(!data, SOURCE_DATASTRU, "!data");
    uint64_t* words = nullptr;
    if (newsize > 0) {
      words = wordalloc(newsize);
      vrassert(words != nullptr, SOURCE_DATASTRU, "data");
      openfile().read(0, words, size);
      zerowords(words + size, newsize - size);
    }
    leavedisk(*this);
    data = words;
    location = MEMORY;
  } else if (location == MEMORY && newlocation == DISK) {
    // 3. Write the words to a new file, return the array, then extend it by the zeros.
    uint64_t* words = data;
    gotodisk(*this, newsize);
    const scratchstream file = openfile();
    file.write(0, words, size);
    wordfree(words);
    data = nullptr;
    zerorange(file, size, newsize);
  } else {
    // 4. Same location.
    resize(newsize);
  }
  size = newsize;
}

void datastore::adoptfile(const char* name) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  vrassert(!borrowed, SOURCE_DATASTRU, "!borrowed");
  // Copied first: the name may sit in the shared buffer of scratchname.
  std::string source(name);
  if (location == MEMORY) {
    wordfree(data);
    data = nullptr;
    size = 0;
    // The new number's file exists now and is this store's, so the removal below can only
    // ever remove a file of this run.
    gotodisk(*this, 0);
  }
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
  // The descriptor belongs to the file that goes; the adopted one is opened by its new name.
  closescratchdescriptor(fileindex);
  const scratchfilename scratch = nameofscratchfile(fileindex);
  std::remove(scratch.text);
  int i = std::rename(source.c_str(), scratch.text);
  vrassert(!i, SOURCE_DATASTRU, "!i");
  size = static_cast<uint32_t>(openfile().length() / WORDBYTES);
}

void datastore::handoverfile(const char* name) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  std::string target(name);
  changelocation(DISK, ALLWORDS);
  // A reused file may hold stale words beyond the store's end.
  const scratchstream file = openfile();
  if (file.length() > uint64_t{size} * WORDBYTES) file.setlength(uint64_t{size} * WORDBYTES);
  closescratchdescriptor(fileindex);
  std::remove(target.c_str());
  int i = std::rename(nameofscratchfile(fileindex).text, target.c_str());
  vrassert(!i, SOURCE_DATASTRU, "!i");
  forgetscratchfile(fileindex);
  fileindex = -1;
  location = MEMORY;
  size = 0;
  data = nullptr;
}

scratchstream datastore::openfile() {
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
  return scratchstream(fileindex);
}

void datastore::closefile() {
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
}

} // namespace vastreal_internal
