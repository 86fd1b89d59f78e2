// Positioned transfers to scratch files: pread and pwrite in a loop (a call may move fewer
// bytes than asked, or be interrupted), preadv and pwritev for spread transfers, fstat and
// ftruncate for the length. Each transfer holds its descriptor for its whole length.
#include "storage/scratchstream.h"

#include "storage/scratchfiles.h"

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vastreal_internal {

namespace {

constexpr uint64_t WORDBYTES = sizeof(uint64_t);
// Pieces per vectored call: well under the system's IOV_MAX (1024), on the caller's stack.
constexpr uint64_t PIECESPERCALL = 64;

// The held descriptor of file n; stops the run when the file cannot be opened.
int checked(const scratchdescriptorhold& hold, int32_t n, const char* source, const char* condition,
            sourcewhere where) {
  if (hold.get() < 0) scratchfailure(n, hold.error(), source, condition, where);
  return hold.get();
}

// length bytes at offset through descriptor d, the remainder of a short transfer in further
// calls.
template <bool WRITE>
void transferbytes(int d, int32_t n, uint64_t offset,
                   std::conditional_t<WRITE, const char*, char*> bytes, uint64_t length,
                   const char* source, const char* condition, sourcewhere where) {
  while (length > 0) {
    ssize_t moved;
    if constexpr (WRITE)
      moved = pwrite(d, bytes, length, static_cast<off_t>(offset));
    else
      moved = pread(d, bytes, length, static_cast<off_t>(offset));
    if (moved < 0 && errno == EINTR) continue;
    // A write of no bytes for a positive length cannot go on; the system's reason is then that
    // there is no room. A read of none: the file ends before the bytes asked for.
    if (moved <= 0)
      scratchfailure(n, moved < 0 ? errno : (WRITE ? ENOSPC : 0), source, condition, where);
    bytes += moved;
    offset += static_cast<uint64_t>(moved);
    length -= static_cast<uint64_t>(moved);
  }
}

// count words from word position on, in pieces of piece words stride words apart in memory;
// up to PIECESPERCALL pieces per vectored call, a short one finished piece by piece.
template <bool WRITE>
uint64_t transferspread(int32_t n, uint64_t position, uint64_t* words, uint64_t count,
                        uint64_t piece, uint64_t stride, const char* source, const char* condition,
                        sourcewhere where) {
  const scratchdescriptorhold hold(n);
  const int d = checked(hold, n, source, condition, where);
  iovec pieces[PIECESPERCALL];
  uint64_t calls = 0;
  for (uint64_t first = 0; first < count / piece; first += PIECESPERCALL) {
    const uint64_t many = std::min(PIECESPERCALL, count / piece - first);
    for (uint64_t i = 0; i < many; ++i)
      pieces[i] = {words + (first + i) * stride, piece * WORDBYTES};
    const uint64_t offset = (position + first * piece) * WORDBYTES;
    ssize_t moved;
    do {
      moved = WRITE ? pwritev(d, pieces, static_cast<int>(many), static_cast<off_t>(offset))
                    : preadv(d, pieces, static_cast<int>(many), static_cast<off_t>(offset));
    } while (moved < 0 && errno == EINTR);
    ++calls;
    uint64_t done = moved > 0 ? static_cast<uint64_t>(moved) : 0;
    if (done == many * piece * WORDBYTES) continue;
    if (moved < 0) scratchfailure(n, errno, source, condition, where);
    // Short: the rest of each piece on its own.
    for (uint64_t i = 0; i < many; ++i) {
      const uint64_t bytes = piece * WORDBYTES;
      const uint64_t skip = std::min(done, bytes);
      done -= skip;
      if (skip == bytes) continue;
      transferbytes<WRITE>(d, n, offset + i * bytes + skip,
                           reinterpret_cast<char*>(words + (first + i) * stride) + skip,
                           bytes - skip, source, condition, where);
      ++calls;
    }
  }
  return calls;
}

} // namespace

void scratchstream::readbytes(uint64_t offset, void* bytes, uint64_t length, const char* source,
                              const char* condition, sourcewhere where) const {
  const scratchdescriptorhold hold(fileindex);
  const int d = checked(hold, fileindex, source, condition, where);
  transferbytes<false>(d, fileindex, offset, static_cast<char*>(bytes), length, source, condition,
                       where);
}

void scratchstream::writebytes(uint64_t offset, const void* bytes, uint64_t length,
                               const char* source, const char* condition, sourcewhere where) const {
  const scratchdescriptorhold hold(fileindex);
  const int d = checked(hold, fileindex, source, condition, where);
  transferbytes<true>(d, fileindex, offset, static_cast<const char*>(bytes), length, source,
                      condition, where);
}

void scratchstream::read(uint64_t position, uint64_t* words, uint64_t count, const char* source,
                         const char* condition, sourcewhere where) const {
  readbytes(position * WORDBYTES, words, count * WORDBYTES, source, condition, where);
  scratchreads.fetch_add(1, std::memory_order_relaxed);
  scratchbytesread.fetch_add(count * WORDBYTES, std::memory_order_relaxed);
}

void scratchstream::write(uint64_t position, const uint64_t* words, uint64_t count,
                          const char* source, const char* condition, sourcewhere where) const {
  writebytes(position * WORDBYTES, words, count * WORDBYTES, source, condition, where);
  scratchwrites.fetch_add(1, std::memory_order_relaxed);
  scratchbyteswritten.fetch_add(count * WORDBYTES, std::memory_order_relaxed);
}

void scratchstream::readspread(uint64_t position, uint64_t* words, uint64_t count, uint64_t piece,
                               uint64_t stride, const char* source, const char* condition,
                               sourcewhere where) const {
  const uint64_t calls = transferspread<false>(fileindex, position, words, count, piece, stride,
                                               source, condition, where);
  scratchreads.fetch_add(calls, std::memory_order_relaxed);
  scratchbytesread.fetch_add(count * WORDBYTES, std::memory_order_relaxed);
}

void scratchstream::writespread(uint64_t position, const uint64_t* words, uint64_t count,
                                uint64_t piece, uint64_t stride, const char* source,
                                const char* condition, sourcewhere where) const {
  // The words are only read (iovec takes them through a pointer to writable bytes).
  const uint64_t calls = transferspread<true>(fileindex, position, const_cast<uint64_t*>(words),
                                              count, piece, stride, source, condition, where);
  scratchwrites.fetch_add(calls, std::memory_order_relaxed);
  scratchbyteswritten.fetch_add(count * WORDBYTES, std::memory_order_relaxed);
}

uint64_t scratchstream::length(const char* source, const char* condition, sourcewhere where) const {
  const scratchdescriptorhold hold(fileindex);
  const int d = checked(hold, fileindex, source, condition, where);
  struct stat status {};
  if (fstat(d, &status) != 0) scratchfailure(fileindex, errno, source, condition, where);
  return static_cast<uint64_t>(status.st_size);
}

void scratchstream::setlength(uint64_t bytes, const char* source, const char* condition,
                              sourcewhere where) const {
  const scratchdescriptorhold hold(fileindex);
  const int d = checked(hold, fileindex, source, condition, where);
  int done;
  do {
    done = ftruncate(d, static_cast<off_t>(bytes));
  } while (done != 0 && errno == EINTR);
  if (done != 0) scratchfailure(fileindex, errno, source, condition, where);
}

} // namespace vastreal_internal
