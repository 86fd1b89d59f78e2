// The digit store: words in memory or in a scratch file, reached through the block protocol.
// A DISK store's file is opened for each access and closed after it; every open, seek,
// transfer and close is checked, so a file that cannot be created, written or read stops the
// run ("fs->good ()") and the failure clean-up removes this run's scratch files. Zero words are
// written from a buffer of at most Maxblocksize words, one write per buffer.
#include "storage/datastore.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Writing a store's file: always a new file, created empty and exclusively (gotodisk), so it is
// opened without truncation. A file truncated to zero length is written out to the device when
// it is closed (on ext4), even a scratch file that is removed seconds later.
constexpr std::ios::openmode CREATEMODE = std::ios::in | std::ios::out | std::ios::binary;
constexpr std::ios::openmode READMODE = std::ios::in | std::ios::binary;
constexpr std::ios::openmode UPDATEMODE = std::ios::in | std::ios::out | std::ios::binary;

constexpr uint32_t WORDBYTES = sizeof(uint64_t);

// A store location as requested, with AUTOMATIC resolved by the size in question.
int32_t resolvelocation(int32_t location, uint32_t size) {
  if (location != AUTOMATIC) return location;
  return size > Memorytreshold ? DISK : MEMORY;
}

std::streamoff byteoffset(uint32_t position) {
  return static_cast<std::streamoff>(position) * WORDBYTES;
}

void openstream(std::fstream& fs, int32_t fileindex, std::ios::openmode mode) {
  fs.open(scratchname(fileindex), mode);
  vrassert(fs.good(), SOURCE_DATASTRU, "fs->good ()");
}

// Closing flushes what the stream still buffers, so a full disk may show only here.
void closestream(std::fstream& fs) {
  bool closed = fs.rdbuf()->close() != nullptr;
  vrassert(closed, SOURCE_DATASTRU, "fs->good ()");
}

void seekput(std::fstream& fs, uint32_t position) {
  fs.seekp(byteoffset(position));
  vrassert(fs.good(), SOURCE_DATASTRU, "fs->good ()");
}

void seekget(std::fstream& fs, uint32_t position) {
  fs.seekg(byteoffset(position));
  vrassert(fs.good(), SOURCE_DATASTRU, "fs->good ()");
}

void writewords(std::fstream& fs, const uint64_t* words, uint32_t n) {
  fs.write(reinterpret_cast<const char*>(words), byteoffset(n));
  ++scratchwrites;
  scratchbyteswritten += byteoffset(n);
  vrassert(fs.good(), SOURCE_DATASTRU, "fs->good ()");
}

void readwords(std::fstream& fs, uint64_t* words, uint32_t n) {
  fs.read(reinterpret_cast<char*>(words), byteoffset(n));
  ++scratchreads;
  scratchbytesread += byteoffset(n);
  vrassert(fs.good(), SOURCE_DATASTRU, "fs->good ()");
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

// Writes n zero words at the current position: a zero buffer of min(n, transferlength())
// words, written as often as needed.
void writezeros(std::fstream& fs, uint32_t n) {
  if (n == 0) return;
  uint32_t length = std::min(n, transferlength());
  uint64_t* zeros = wordalloc(length);
  vrassert(zeros != nullptr, SOURCE_DATASTRU, "data");
  zerowords(zeros, length);
  for (uint32_t done = 0; done < n;) {
    uint32_t piece = std::min(n - done, length);
    writewords(fs, zeros, piece);
    done += piece;
  }
  wordfree(zeros);
}

// Gives a MEMORY store a new, empty scratch file and makes it DISK. The stream is unbuffered:
// every transfer is a whole block that goes straight between the caller's words and the file.
// A buffered stream would read a full buffer for each transfer shorter than the buffer, which
// for the short runs of the disk transforms' column pass is several times the bytes asked for.
void gotodisk(datastore& s) {
  s.fileindex = newscratchfile();
  vrassert(s.fileindex >= 0, SOURCE_DATASTRU, "fs->good ()");
  s.fs = std::make_unique<std::fstream>();
  s.fs->rdbuf()->pubsetbuf(nullptr, 0);
  s.location = DISK;
}

} // namespace

// ---- Construction and destruction ----

datastore::datastore(uint32_t size, uint64_t* init, int32_t location, bool zerofill)
    : size(size), location(resolvelocation(location, size)) {
  if (this->location == DISK) {
    gotodisk(*this);
    openstream(*fs, fileindex, CREATEMODE);
    if (init) {
      writewords(*fs, init, size);
      wordfree(init);
    } else if (zerofill) {
      writezeros(*fs, size);
    }
    closestream(*fs);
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
    gotodisk(*this);
    openstream(*fs, fileindex, CREATEMODE);
    uint32_t longest = source.location == DISK ? transferlength() : Maxblocksize;
    for (uint32_t position = 0; position < copied;) {
      uint32_t chunk = std::min(copied - position, longest);
      const uint64_t* words = source.fetchblock(position, chunk);
      writewords(*fs, words, chunk);
      source.dropblock();
      position += chunk;
    }
    writezeros(*fs, newsize - copied);
    closestream(*fs);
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

datastore::datastore(datastore&& other) noexcept
    : size(other.size), location(other.location), data(other.data), gotdata(other.gotdata),
      blockpos(other.blockpos), blocklen(other.blocklen), fileindex(other.fileindex),
      fs(std::move(other.fs)) {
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
    removescratchfile(fileindex);
  } else {
    wordfree(data);
  }
}

// ---- Block protocol ----

uint64_t* datastore::fetchblock(uint32_t position, uint32_t count) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  gotdata = true;
  if (location == MEMORY) return data ? data + position : nullptr;

  vrassert(!data, SOURCE_DATASTRU, "!data");
  blockpos = position;
  blocklen = count;
  data = wordalloc(count);
  vrassert(data != nullptr, SOURCE_DATASTRU, "data");
  openstream(*fs, fileindex, READMODE);
  seekget(*fs, position);
  readwords(*fs, data, count);
  closestream(*fs);
  return data;
}

uint64_t* datastore::prepareblock(uint32_t position, uint32_t count) {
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

void datastore::storeblock() {
  vrassert(gotdata, SOURCE_DATASTRU, "gotdata");
  if (location == DISK) {
    vrassert(data != nullptr, SOURCE_DATASTRU, "data");
    openstream(*fs, fileindex, UPDATEMODE);
    seekput(*fs, blockpos);
    writewords(*fs, data, blocklen);
    closestream(*fs);
    wordfree(data);
    data = nullptr;
  }
  gotdata = false;
}

void datastore::dropblock() {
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
  if (location == DISK) {
    vrassert(!data, SOURCE_DATASTRU, "!data");
    if (newsize < size) {
      std::error_code error;
      std::filesystem::resize_file(scratchname(fileindex), std::uintmax_t{newsize} * WORDBYTES,
                                   error);
      vrassert(!error, SOURCE_DATASTRU, "fs->good ()");
    } else if (newsize > size) {
      openstream(*fs, fileindex, UPDATEMODE);
      seekput(*fs, size);
      writezeros(*fs, newsize - size);
      closestream(*fs);
    }
  } else if (newsize == 0) {
    wordfree(data);
    data = nullptr;
  } else {
    uint32_t kept = std::min(size, newsize);
    uint64_t* old = data;
    // When both arrays would be the workspace, the words stay where they are: the workspace is
    // returned first and taken again, its contents untouched.
    bool inplace = old && old == workspace && newsize > Memorytreshold;
    if (inplace) wordfree(old);
    uint64_t* newdata = wordalloc(newsize);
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
      openstream(*fs, fileindex, READMODE);
      readwords(*fs, words, size);
      closestream(*fs);
      zerowords(words + size, newsize - size);
    }
    removescratchfile(fileindex);
    fs.reset();
    fileindex = -1;
    data = words;
    location = MEMORY;
  } else if (location == MEMORY && newlocation == DISK) {
    // 3. Write the words to a new file, return the array, then append the zeros.
    uint64_t* words = data;
    gotodisk(*this);
    openstream(*fs, fileindex, CREATEMODE);
    writewords(*fs, words, size);
    wordfree(words);
    data = nullptr;
    writezeros(*fs, newsize - size);
    closestream(*fs);
  } else {
    // 4. Same location.
    resize(newsize);
  }
  size = newsize;
}

void datastore::adoptfile(const char* name) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  // Copied first: the name may sit in the buffer of scratchname, which the next lines reuse.
  std::string source(name);
  if (location == MEMORY) {
    wordfree(data);
    data = nullptr;
    size = 0;
    // The new number's file exists now and is this store's, so the removal below can only
    // ever remove a file of this run.
    gotodisk(*this);
  }
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
  std::string scratch(scratchname(fileindex));
  std::remove(scratch.c_str());
  int i = std::rename(source.c_str(), scratch.c_str());
  vrassert(!i, SOURCE_DATASTRU, "!i");
  openstream(*fs, fileindex, UPDATEMODE);
  fs->seekg(0, std::ios::end);
  vrassert(fs->good(), SOURCE_DATASTRU, "fs->good ()");
  std::streamoff length = fs->tellg();
  vrassert(length >= 0, SOURCE_DATASTRU, "fs->good ()");
  closestream(*fs);
  size = static_cast<uint32_t>(length / WORDBYTES);
}

void datastore::handoverfile(const char* name) {
  vrassert(!gotdata, SOURCE_DATASTRU, "!gotdata");
  std::string target(name);
  changelocation(DISK, ALLWORDS);
  std::remove(target.c_str());
  int i = std::rename(scratchname(fileindex), target.c_str());
  vrassert(!i, SOURCE_DATASTRU, "!i");
  forgetscratchfile(fileindex);
  fs.reset();
  fileindex = -1;
  location = MEMORY;
  size = 0;
  data = nullptr;
}

std::fstream& datastore::openfile() {
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
  openstream(*fs, fileindex, UPDATEMODE);
  return *fs;
}

void datastore::closefile() {
  vrassert(location != MEMORY, SOURCE_DATASTRU, "location != MEMORY");
  if (fs->is_open()) closestream(*fs);
}
