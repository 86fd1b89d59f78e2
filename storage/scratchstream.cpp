// Positioned transfers to scratch files: pread and pwrite in a loop (a call may move fewer
// bytes than asked, or be interrupted), fstat and ftruncate for the length.
#include "storage/scratchstream.h"

#include "storage/scratchfiles.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t WORDBYTES = sizeof(uint64_t);

int descriptor(int32_t n, const char* source, const char* condition, sourcewhere where) {
  const int d = scratchdescriptor(n);
  if (d < 0) scratchfailure(n, errno, source, condition, where);
  return d;
}

} // namespace

void scratchstream::readbytes(uint64_t offset, void* bytes, uint64_t length, const char* source,
                              const char* condition, sourcewhere where) const {
  const int d = descriptor(fileindex, source, condition, where);
  auto* to = static_cast<char*>(bytes);
  while (length > 0) {
    const ssize_t got = pread(d, to, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) scratchfailure(fileindex, got < 0 ? errno : 0, source, condition, where);
    to += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<uint64_t>(got);
  }
}

void scratchstream::writebytes(uint64_t offset, const void* bytes, uint64_t length,
                               const char* source, const char* condition,
                               sourcewhere where) const {
  const int d = descriptor(fileindex, source, condition, where);
  const auto* from = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t put = pwrite(d, from, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    // A write of no bytes for a positive length cannot go on; the system's reason is then
    // that there is no room.
    if (put <= 0) scratchfailure(fileindex, put < 0 ? errno : ENOSPC, source, condition, where);
    from += put;
    offset += static_cast<uint64_t>(put);
    length -= static_cast<uint64_t>(put);
  }
}

void scratchstream::read(uint64_t position, uint64_t* words, uint64_t count, const char* source,
                         const char* condition, sourcewhere where) const {
  readbytes(position * WORDBYTES, words, count * WORDBYTES, source, condition, where);
  ++scratchreads;
  scratchbytesread += count * WORDBYTES;
}

void scratchstream::write(uint64_t position, const uint64_t* words, uint64_t count,
                          const char* source, const char* condition, sourcewhere where) const {
  writebytes(position * WORDBYTES, words, count * WORDBYTES, source, condition, where);
  ++scratchwrites;
  scratchbyteswritten += count * WORDBYTES;
}

uint64_t scratchstream::length(const char* source, const char* condition,
                               sourcewhere where) const {
  const int d = descriptor(fileindex, source, condition, where);
  struct stat status {};
  if (fstat(d, &status) != 0) scratchfailure(fileindex, errno, source, condition, where);
  return static_cast<uint64_t>(status.st_size);
}

void scratchstream::setlength(uint64_t bytes, const char* source, const char* condition,
                              sourcewhere where) const {
  const int d = descriptor(fileindex, source, condition, where);
  int done;
  do {
    done = ftruncate(d, static_cast<off_t>(bytes));
  } while (done != 0 && errno == EINTR);
  if (done != 0) scratchfailure(fileindex, errno, source, condition, where);
}
