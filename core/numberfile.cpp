// Number files: the record's scratch file with a 16-byte trailer appended. The trailer holds
// size, prec, exp and sign as 32-bit little-endian words; words between the limbs and the
// trailer (left by a shrunken scratch file) are ignored.
#include "core/numberfile.h"

#include "config/assertion.h"

#include <fstream>

namespace vastreal_internal {

namespace {

inline constexpr int TRAILERBYTES = 16;

void put32(unsigned char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get32(const unsigned char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return v;
}

} // namespace

void writefile(vrstruct* a, const char* name) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");

  // 1. The trailer, from the record as it stands.
  unsigned char trailer[TRAILERBYTES];
  put32(trailer, a->size);
  put32(trailer + 4, a->prec);
  put32(trailer + 8, static_cast<uint32_t>(a->exp));
  put32(trailer + 12, static_cast<uint32_t>(a->sign));

  // 2. The limbs go to the scratch file, the trailer after them as two more words of the store.
  const uint32_t words = a->size;
  a->changelocation(DISK, words + TRAILERBYTES / 8);
  a->openfile().writebytes(uint64_t{words} * 8, trailer, TRAILERBYTES, SOURCE_VRSTRUCT,
                           "fs.good ()");
  a->closefile();

  // 3. The scratch file takes the given name; the record is consumed.
  a->handoverfile(name);
  delete a;
}

vrstruct* readfile(const char* name) {
  // 1. The file becomes the scratch file of a new record (its size counts the trailer too).
  vrstruct* r = zerorecord();
  r->adoptfile(name);
  const uint32_t words = r->size;

  // 2. The trailer.
  unsigned char trailer[TRAILERBYTES];
  const scratchstream fs = r->openfile();
  const uint64_t length = fs.length(SOURCE_VRSTRUCT, "fs.good ()");
  vrassert(length >= uint64_t{TRAILERBYTES}, SOURCE_VRSTRUCT, "fs.good ()");
  fs.readbytes(length - TRAILERBYTES, trailer, TRAILERBYTES, SOURCE_VRSTRUCT, "fs.good ()");
  r->closefile();
  const uint32_t size = get32(trailer);

  // 3. A trailer that claims more limbs than the file holds would turn the trailer itself into
  // limbs; such a file is as unreadable as a short one.
  vrassert(uint64_t{size} + TRAILERBYTES / 8 <= words, SOURCE_VRSTRUCT, "fs.good ()");

  // 4. Drop the trailer and any stale words; a short number moves into memory.
  r->prec = get32(trailer + 4);
  r->exp = static_cast<int32_t>(get32(trailer + 8));
  r->sign = static_cast<int32_t>(get32(trailer + 12));
  r->changelocation(AUTOMATIC, size);
  return r;
}

} // namespace vastreal_internal
