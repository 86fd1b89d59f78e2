// In-place transposition of square and 1:2 word matrices, and the block permutations that
// turn two transposed halves into the transpose of the rectangle.
#include "convolution/transpose.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/scratchwords.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vastreal_internal {

namespace {

// Side of the sub-blocks of transposetile: eight words are one 64-byte cache line.
constexpr uint64_t TILESIDE = 8;

// Moves count blocks of len words so that position k receives old block source(k), following
// the cycles of the permutation with one saved block. Blocks 0 and count - 1 are fixed points.
template <class Source>
void permuteblocks(modint* data, uint64_t len, uint64_t count, Source source) {
  if (count < 4) return;
  const size_t bytes = len * sizeof(modint);
  modint* saved = scratchwords(static_cast<uint32_t>(len));
  uint32_t* placed = new uint32_t[count]();
  for (uint64_t start = 1; start < count - 1; ++start) {
    if (placed[start]) continue;
    std::memcpy(saved, data + start * len, bytes);
    uint64_t position = start;
    for (;;) {
      placed[position] = 1;
      const uint64_t from = source(position);
      if (from == start) break;
      std::memcpy(data + position * len, data + from * len, bytes);
      position = from;
    }
    std::memcpy(data + position * len, saved, bytes);
  }
  delete[] placed;
  wordfree(saved);
}

// Step 2 of transposesquare: blocks of b x b words swapped in place.
void transposeblocked(modint* data, uint64_t n, uint64_t stride, uint64_t b) {
  for (uint64_t i = 0; i < n; i += b) {
    transposetile(data + i * stride + i, b, stride);
    for (uint64_t j = i + b; j < n; j += b)
      swaptiles(data + i * stride + j, data + j * stride + i, b, stride);
  }
}

// Step 3 of transposesquare: every block goes through a c x c buffer in the first-level cache.
void transposebuffered(modint* data, uint64_t n, uint64_t stride, uint64_t c) {
  const uint32_t words = static_cast<uint32_t>(c * c);
  modint* buffer1 = scratchwords(words);
  modint* buffer2 = scratchwords(words);
  for (uint64_t i = 0; i < n; i += c) {
    modint* diagonal = data + i * stride + i;
    copytile(buffer1, diagonal, c, c, stride);
    transposetile(buffer1, c, c);
    copytile(diagonal, buffer1, c, stride, c);
    for (uint64_t j = i + c; j < n; j += c) {
      modint* upper = data + i * stride + j;
      modint* lower = data + j * stride + i;
      copytile(buffer1, upper, c, c, stride);
      copytile(buffer2, lower, c, c, stride);
      transposetile(buffer1, c, c);
      transposetile(buffer2, c, c);
      copytile(upper, buffer2, c, stride, c);
      copytile(lower, buffer1, c, stride, c);
    }
  }
  wordfree(buffer2);
  wordfree(buffer1);
}

} // namespace

void transpose(modint* data, uint64_t rows, uint64_t cols) {
  if (rows == cols) {
    transposesquare(data, rows, rows);
  } else if (cols == 2 * rows) {
    const uint64_t n = rows;
    transposesquare(data, n, 2 * n);
    transposesquare(data + n, n, 2 * n);
    unshuffleblocks(data, n, 2 * n);
  } else if (rows == 2 * cols) {
    const uint64_t n = cols;
    shuffleblocks(data, 2 * n, n);
    transposesquare(data, n, 2 * n);
    transposesquare(data + n, n, 2 * n);
  }
}

void transposesquare(modint* data, uint64_t n, uint64_t stride) {
  const uint64_t burst = Cacheburstblocksize;
  if (n <= burst || n <= Cacheblocksize || burst < 8) {
    transposetile(data, n, stride);
  } else if (n * stride <= Cachetreshold) {
    transposeblocked(data, n, stride, burst);
  } else {
    transposebuffered(data, n, stride, Cacheblocksize);
  }
}

void unshuffleblocks(modint* data, uint64_t len, uint64_t count) {
  const uint64_t half = count / 2;
  permuteblocks(data, len, count,
                [half](uint64_t k) { return k < half ? 2 * k : 2 * (k - half) + 1; });
}

void shuffleblocks(modint* data, uint64_t count, uint64_t len) {
  const uint64_t half = count / 2;
  permuteblocks(data, len, count, [half](uint64_t k) { return k % 2 == 0 ? k / 2 : half + k / 2; });
}

void copytile(modint* dst, const modint* src, uint64_t n, uint64_t dststride, uint64_t srcstride) {
  for (uint64_t i = 0; i < n; ++i, dst += dststride, src += srcstride) {
    uint64_t j = 0;
    // Groups of four words; the next row's destination is fetched while this one is copied.
    __builtin_prefetch(dst + dststride, 1);
    for (; j + 4 <= n; j += 4) {
      dst[j] = src[j];
      dst[j + 1] = src[j + 1];
      dst[j + 2] = src[j + 2];
      dst[j + 3] = src[j + 3];
    }
    for (; j < n; ++j) dst[j] = src[j];
  }
}

void transposeinto(modint* dst, const modint* src, uint64_t rows, uint64_t cols, uint64_t dststride,
                   uint64_t srcstride) {
  const uint64_t rows8 = rows - rows % TILESIDE, cols8 = cols - cols % TILESIDE;
  if (useavx2) avx2transposeinto(dst, src, rows8, cols8, dststride, srcstride);
  auto part = [&](uint64_t r0, uint64_t r1, uint64_t c0, uint64_t c1) {
    for (uint64_t r = r0; r < r1; ++r)
      for (uint64_t c = c0; c < c1; ++c) dst[c * dststride + r] = src[r * srcstride + c];
  };
  if (!useavx2)
    for (uint64_t r0 = 0; r0 < rows8; r0 += TILESIDE)
      for (uint64_t c0 = 0; c0 < cols8; c0 += TILESIDE) part(r0, r0 + TILESIDE, c0, c0 + TILESIDE);
  part(0, rows8, cols8, cols);
  part(rows8, rows, 0, cols);
}

// Swaps (i, j) with (j, i) in sub-blocks of TILESIDE x TILESIDE words, so that both blocks of a
// swap stay in the first-level cache also when n is large; the words moved are the same.
void transposetile(modint* data, uint64_t n, uint64_t stride) {
  if (useavx2 && n % 8 == 0) {
    avx2transposetile(data, n, stride);
    return;
  }
  for (uint64_t i0 = 0; i0 < n; i0 += TILESIDE) {
    const uint64_t i1 = std::min(i0 + TILESIDE, n);
    for (uint64_t i = i0; i < i1; ++i)
      for (uint64_t j = i + 1; j < i1; ++j) std::swap(data[i * stride + j], data[j * stride + i]);
    for (uint64_t j0 = i1; j0 < n; j0 += TILESIDE) {
      const uint64_t j1 = std::min(j0 + TILESIDE, n);
      for (uint64_t i = i0; i < i1; ++i)
        for (uint64_t j = j0; j < j1; ++j) std::swap(data[i * stride + j], data[j * stride + i]);
    }
  }
}

void swaptiles(modint* a, modint* b, uint64_t n, uint64_t stride) {
  for (uint64_t i = 0; i < n; ++i)
    for (uint64_t j = 0; j < n; ++j) std::swap(b[i * stride + j], a[j * stride + i]);
}

} // namespace vastreal_internal
