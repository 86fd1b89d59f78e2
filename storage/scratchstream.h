// Positioned transfers between memory and one scratch file, through the descriptor that the
// scratch-file registry keeps open (storage/scratchfiles.h): one call per transfer (a spread
// transfer: one vectored call for many pieces), no seek, no buffer of its own. Word i of a
// store's file is at byte 8 * i. Any thread may transfer at once, on one file or several (not
// to the same words). A failed or short transfer stops the run with the caller's source and
// condition, then a line naming the file and the system's reason. Word transfers are counted
// in scratchreads, scratchwrites (calls) and their byte counters.
#pragma once

#include "config/assertion.h"
#include "config/sourcewhere.h"

#include <cstdint>

namespace vastreal_internal {

class scratchstream {
public:
  explicit scratchstream(int32_t fileindex) : fileindex(fileindex) {}

  // count words from word position on.
  void read(uint64_t position, uint64_t* words, uint64_t count,
            const char* source = SOURCE_DATASTRU, const char* condition = "fs->good ()",
            sourcewhere where = sourcewhere::current()) const;
  void write(uint64_t position, const uint64_t* words, uint64_t count,
             const char* source = SOURCE_DATASTRU, const char* condition = "fs->good ()",
             sourcewhere where = sourcewhere::current()) const;

  // count words from word position on, in pieces of piece words that lie stride words apart in
  // memory (piece i at words + i * stride): one call for many pieces. requires piece to divide
  // count, piece >= 1.
  void readspread(uint64_t position, uint64_t* words, uint64_t count, uint64_t piece,
                  uint64_t stride, const char* source = SOURCE_DATASTRU,
                  const char* condition = "fs->good ()",
                  sourcewhere where = sourcewhere::current()) const;
  void writespread(uint64_t position, const uint64_t* words, uint64_t count, uint64_t piece,
                   uint64_t stride, const char* source = SOURCE_DATASTRU,
                   const char* condition = "fs->good ()",
                   sourcewhere where = sourcewhere::current()) const;

  // Bytes at any byte offset (a file's trailer), not counted.
  void readbytes(uint64_t offset, void* bytes, uint64_t length, const char* source,
                 const char* condition, sourcewhere where = sourcewhere::current()) const;
  void writebytes(uint64_t offset, const void* bytes, uint64_t length, const char* source,
                  const char* condition, sourcewhere where = sourcewhere::current()) const;

  // The file's length in bytes.
  uint64_t length(const char* source = SOURCE_DATASTRU, const char* condition = "fs->good ()",
                  sourcewhere where = sourcewhere::current()) const;
  // Cuts the file or extends it with zero bytes (a hole: nothing is written) to bytes.
  void setlength(uint64_t bytes, const char* source = SOURCE_DATASTRU,
                 const char* condition = "fs->good ()",
                 sourcewhere where = sourcewhere::current()) const;

  int32_t fileindex;
};

} // namespace vastreal_internal
