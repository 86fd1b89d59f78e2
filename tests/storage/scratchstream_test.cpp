// Spread transfers: words of the file from a position on, to and from pieces that lie apart in
// memory, in one vectored call for up to 64 pieces and in several beyond; the words between the
// pieces and around the file range stay as they were.
#include "storage/datastore.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vastreal_internal;

TEST(ScratchStream, SpreadTransfersPlaceEachPiece) {
  struct {
    uint64_t position, count, piece, stride;
  } cases[] = {{0, 12, 1, 3}, {5, 64, 4, 4}, {3, 8 * 130, 8, 11}, {1, 2 * 65, 2, 2}};
  for (const auto& c : cases) {
    const uint64_t pieces = c.count / c.piece, span = (pieces - 1) * c.stride + c.piece;
    const uint64_t filewords = c.position + c.count + 3;
    datastore store(static_cast<uint32_t>(filewords), nullptr, DISK, false);
    const scratchstream fs = store.openfile();
    std::vector<uint64_t> file(filewords), memory(span);
    for (uint64_t i = 0; i < filewords; ++i) file[i] = 1000000 + i;
    for (uint64_t i = 0; i < span; ++i) memory[i] = 2000000 + i;
    fs.write(0, file.data(), filewords);

    // Read: piece p of the file range lands at memory p * stride; the gaps keep their words.
    std::vector<uint64_t> got = memory;
    fs.readspread(c.position, got.data(), c.count, c.piece, c.stride);
    for (uint64_t i = 0; i < span; ++i) {
      const uint64_t p = i / c.stride, j = i % c.stride;
      const uint64_t expected = j < c.piece ? file[c.position + p * c.piece + j] : memory[i];
      ASSERT_EQ(got[i], expected) << "read, count " << c.count << ", piece " << c.piece
                                  << ", stride " << c.stride << ", memory word " << i;
    }
    // Write: the pieces go back to the file range in order; the words around it stay.
    fs.writespread(c.position, memory.data(), c.count, c.piece, c.stride);
    std::vector<uint64_t> back(filewords);
    fs.read(0, back.data(), filewords);
    for (uint64_t i = 0; i < filewords; ++i) {
      uint64_t expected = file[i];
      if (i >= c.position && i < c.position + c.count) {
        const uint64_t k = i - c.position;
        expected = memory[(k / c.piece) * c.stride + k % c.piece];
      }
      ASSERT_EQ(back[i], expected) << "write, count " << c.count << ", piece " << c.piece
                                   << ", stride " << c.stride << ", file word " << i;
    }
    store.closefile();
  }
}
