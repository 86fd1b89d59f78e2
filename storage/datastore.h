// The words of one number, in memory (MEMORY) or in a scratch file (DISK), reached only through
// the block protocol: fetchblock or prepareblock, then storeblock or dropblock, one block out at
// a time. A DISK store's file is reached through positioned transfers on a descriptor that the
// scratch-file registry keeps open (a bounded number of them; storage/scratchfiles.h). Failures
// stop the program (source "datastru") with the file's name and the system's reason. A borrowed
// store (borrow) lies over words its creator owns: it never frees, resizes or moves them.
#pragma once

#include "config/precision.h"
#include "storage/scratchstream.h"

#include <cstdint>

namespace vastreal_internal {

inline constexpr int32_t MEMORY = 0;
inline constexpr int32_t DISK = 1;
inline constexpr int32_t AUTOMATIC = -1;  // location chosen by size: DISK above Memorytreshold

class datastore {
public:
  uint32_t size = 0;
  int32_t location = MEMORY;
  uint64_t* data = nullptr; // MEMORY: the array (null for size 0); DISK: the block that is out
  bool gotdata = false;
  uint32_t blockpos = 0;            // DISK: position of the block that is out
  uint32_t blocklen = 0;            // DISK: its length
  int32_t fileindex = -1;           // DISK: scratch file number
  bool borrowed = false;            // MEMORY: data is a piece of an array the creator holds

  // size words; init (from wordalloc, or null) passes into the store's ownership. location is
  // MEMORY, DISK or AUTOMATIC; zerofill zeroes the words when init is null.
  datastore(uint32_t size, uint64_t* init, int32_t location, bool zerofill);
  // The first min(count, source size) words of source followed by zeros up to newsize.
  // count ALLWORDS: the source's size; location AUTOMATIC: the source's location;
  // newsize ALLWORDS: the number of words copied.
  datastore(datastore& source, uint32_t count, int32_t location, uint32_t newsize);
  // A MEMORY store over size words of an array its creator holds and frees (a piece of the
  // workspace, say): the store never frees, moves or resizes them.
  static datastore borrow(uint64_t* words, uint32_t size);
  // Takes over the words and file of another store, which is left empty in MEMORY.
  datastore(datastore&& other) noexcept;
  datastore(const datastore&) = delete;
  datastore& operator=(const datastore&) = delete;
  datastore& operator=(datastore&&) = delete;
  ~datastore();

  // A MEMORY store's block is its array itself: those calls are inline, the others (and any
  // call out of turn, which stops) go to the out-of-line versions.
  uint64_t* fetchblock(uint32_t position, uint32_t count) {
    if (location == MEMORY && !gotdata) [[likely]] {
      gotdata = true;
      return data ? data + position : nullptr;
    }
    return fetchstored(position, count);
  }
  uint64_t* prepareblock(uint32_t position, uint32_t count) {
    if (location == MEMORY && !gotdata) [[likely]] {
      gotdata = true;
      return data ? data + position : nullptr;
    }
    return preparestored(position, count);
  }
  void storeblock() {
    if (location == MEMORY && gotdata) [[likely]] {
      gotdata = false;
      return;
    }
    storestored();
  }
  void dropblock() {
    if (location == MEMORY && gotdata) [[likely]] {
      gotdata = false;
      return;
    }
    dropstored();
  }

  void resize(uint32_t newsize);
  void changelocation(int32_t newlocation = AUTOMATIC, uint32_t newsize = ALLWORDS);
  void adoptfile(const char* name);
  void handoverfile(const char* name);
  // Direct transfers to a DISK store's file, outside the block protocol (the disk transforms,
  // streamed passes, trailers): openfile gives the file's stream, closefile ends the access
  // (the descriptor stays open in the registry's bounded set).
  scratchstream openfile();
  void closefile();

private:
  uint64_t* fetchstored(uint32_t position, uint32_t count);
  uint64_t* preparestored(uint32_t position, uint32_t count);
  void storestored();
  void dropstored();
};

} // namespace vastreal_internal
