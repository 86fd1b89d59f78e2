// Disk transforms: the four-step method without transpositions on disk (a column pass, then a
// pass of twiddles and row transforms), radix-2 passes that split transforms too long for one
// block of rows, and the radix-3 pass of lengths 3 * 2^k.
//
// Every pass reads and writes each word of its range once and holds one block of at most B
// words (the workspace when it is longer than Memorytreshold). The matrix has rows of up to
// twice Cachetreshold words (as long as a block allows, and longer only when the rows would
// not fit a block otherwise), so that the column pass reads long runs of each row: a block of
// K rows holds B / K columns. The runs land in strips of columns that fit the cache, each
// transformed down its columns in place. The tables of root powers (row and column roots,
// plain and scaled for the AVX2 kernels) come from the heap, so that they never compete with
// the block for the workspace.
//
// Overlap: when the pool has threads (NProcessors > 1), the row pass, the radix-3 pass and the
// thirds in memory split their block in two halves that take turns: the next piece is read on
// one thread while the current one is transformed and written on another. Pieces of a pass cover
// disjoint words, one task owns a buffer at a time, and the running twiddles of the radix-3 pass go
// from piece to piece in order, so the words are the same for every NProcessors. With one thread
// nothing overlaps.
#include "convolution/disktransform.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "config/threadpool.h"
#include "convolution/avx2.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>

namespace vastreal_internal {

namespace {

// Buffers this short live in the call's frame: with a workspace of one word and a threshold of
// one or two words, even a butterfly's two or three words could not be taken with wordalloc.
constexpr uint64_t LOCALWORDS = 4;

// A buffer of count words: from wordalloc, or local when it is tiny.
class wordbuffer {
public:
  explicit wordbuffer(uint64_t count)
      : words(count <= LOCALWORDS ? local : wordalloc(static_cast<uint32_t>(count))) {}
  ~wordbuffer() {
    if (words != local) wordfree(words);
  }
  wordbuffer(const wordbuffer&) = delete;
  wordbuffer& operator=(const wordbuffer&) = delete;
  modint* get() { return words; }

private:
  modint local[LOCALWORDS];
  modint* words;
};

// The largest power of two not above Maxblocksize (which is 2^j or 3 * 2^j).
uint64_t blocklimit() {
  const uint64_t low = Maxblocksize & (0u - Maxblocksize);
  return low == Maxblocksize ? Maxblocksize : Maxblocksize - low;
}

// table[i] = u^i for i < count.
void filltable(uint64_t m, modint* table, modint u, uint64_t count) {
  modint v = 1;
  for (uint64_t i = 0; i < count; ++i) {
    table[i] = v;
    v = modmul(v, u, m);
  }
}

// The matrix view of n = 2^c <= b^2 on disk: k rows of l columns, read by the column pass in
// groups of width columns, which a block holds as width / strip strips of k x strip words.
// Rows are the longer of n / b (a block must hold a row, and k rows of one column) and the
// shorter of n, b and twice Cachetreshold (long enough for long runs, short enough that a
// row's transform stays in the cache). The order of the output does not depend on the shape:
// word i always holds X[bitreverse(i, n)].
// The shortest row of a strip of columns, in words (512 bytes).
constexpr uint64_t MINSTRIP = 64;

struct diskshape {
  uint64_t k, l, width, strip;
};

diskshape shapeof(uint64_t n, uint64_t b) {
  const uint64_t preferred = std::min({n, b, std::max<uint64_t>(1, 2 * uint64_t{Cachetreshold})});
  const uint64_t l = std::max(n / b, preferred);
  const uint64_t k = n / l;
  const uint64_t width = std::min(b / k, l);
  // A strip of k rows fits half the second-level cache, but its rows are at least MINSTRIP words
  // where the group is wide enough: a vectored call copies pieces that short with a cost of
  // their own, more than a strip beyond the cache costs the column transforms (measured).
  const uint64_t strip = std::min(width, std::max(MINSTRIP, Cachetreshold / (2 * k)));
  return {k, l, width, strip};
}

// scaled[i] = table[i] 2^64 mod m for i < count: 2^64 mod m is 2^64 - m for these primes.
void scaletable(uint64_t m, modint* scaled, const modint* table, uint64_t count) {
  const modint eps = 0 - m;
  for (uint64_t i = 0; i < count; ++i) scaled[i] = modmul(table[i], eps, m);
}

// The powers u^i (i < count / 2, at least one) of a root u of order count, plain and scaled.
class roottable {
public:
  explicit roottable(uint64_t longest)
      : size(std::max<uint64_t>(1, longest / 2)), words(new modint[2 * size]) {}
  void fill(uint64_t m, modint u, uint64_t count) {
    const uint64_t used = std::max<uint64_t>(1, count / 2);
    filltable(m, words.get(), u, used);
    scaletable(m, words.get() + size, words.get(), used);
  }
  const modint* plain() const { return words.get(); }
  const modint* scaled() const { return words.get() + size; }

private:
  uint64_t size;
  std::unique_ptr<modint[]> words;
};

// row[col] *= v * t^col for col < l.
void scalepowers(uint64_t m, modint* row, uint64_t l, modint v, modint t) {
  if (useavx2 && l >= 8) {
    avx2scalepowers(m, row, l, v, t);
    return;
  }
  withprimeform(m, [&](auto form) {
    for (uint64_t col = 0; col < l; ++col) {
      row[col] = form.mul(row[col], v);
      v = form.mul(v, t);
    }
  });
}

// Pieces 0 .. count - 1 of a pass, each read into a buffer, worked on and written back. With
// overlap, two buffers take turns: while piece i is worked on and written, piece i + 1 is read
// on another thread of the pool; each piece's words and buffer belong to one task at a time.
template <class Read, class Work>
void pieces(uint64_t count, modint* const buffers[2], bool overlap, const Read& read,
            const Work& work) {
  if (!overlap) {
    for (uint64_t i = 0; i < count; ++i) {
      read(i, buffers[0]);
      work(i, buffers[0]);
    }
    return;
  }
  read(0, buffers[0]);
  for (uint64_t i = 0; i < count; ++i) {
    modint* now = buffers[i % 2];
    modint* next = buffers[(i + 1) % 2];
    if (i + 1 < count)
      parallelinvoke([&] { work(i, now); }, [&] { read(i + 1, next); });
    else
      work(i, now);
  }
}

// Whether a pass overlaps its reads with its work: the pool has threads, and half a block
// still holds a piece.
bool overlapping(uint64_t piecewords, uint64_t blockwords) {
  return poolthreads() > 1 && 2 * piecewords <= blockwords;
}

// Column pass: the columns of the k x l matrix at offset, a group of shape.width columns at a
// time: each row's run of the group is read into row r of every strip, the strips are
// transformed down their columns (forward: natural to bit-reversed rows; inverse: back), and
// the runs are written back. Requires k * shape.width <= block length. Its reads do not
// overlap: halving the groups for it doubles the calls and cost more system time than the
// overlap won (measured).
template <bool FORWARD>
void columnpass(uint64_t m, scratchstream fs, modint* block, const roottable& table,
                const diskshape& shape, uint64_t offset) {
  const uint64_t k = shape.k, l = shape.l, width = shape.width, strip = shape.strip;
  const uint64_t stripwords = k * strip;
  for (uint64_t col0 = 0; col0 < l; col0 += width) {
    // 1. Gather: word j of row r's run goes to strip j / strip, row r.
    for (uint64_t r = 0; r < k; ++r)
      fs.readspread(offset + r * l + col0, block + r * strip, width, strip, stripwords,
                    SOURCE_CONVOLUT);
    // 2. Transform the columns of each strip.
    for (uint64_t s = 0; s < width; s += strip) {
      modint* data = block + (s / strip) * stripwords;
      if constexpr (FORWARD)
        columnradix2transform(m, data, table.plain(), table.scaled(), k, strip);
      else
        inversecolumnradix2transform(m, data, table.plain(), table.scaled(), k, strip);
    }
    // 3. Scatter.
    for (uint64_t r = 0; r < k; ++r)
      fs.writespread(offset + r * l + col0, block + r * strip, width, strip, stripwords,
                     SOURCE_CONVOLUT);
  }
}

// Row pass: the k rows of l words at offset, rows at a time (as many as a block holds, or half
// of it when the reads overlap). Forward: row r is multiplied by w^(bitreverse(r, k) * col) at
// column col, then transformed into bit-reversed order; inverse: transformed back to natural
// order, then multiplied by scale * w^(bitreverse(r, k) * col).
template <bool FORWARD>
void rowpass(uint64_t m, scratchstream fs, modint* block, uint64_t blockwords,
             const roottable& table, modint w, uint64_t k, uint64_t l, uint64_t offset,
             modint scale) {
  const uint64_t most = std::min(blockwords / l, k);
  const bool overlap = most >= 2 && overlapping(l * (most / 2), blockwords);
  const uint64_t rows = overlap ? most / 2 : most;
  modint* const buffers[2] = {block, block + rows * l};
  const auto read = [&](uint64_t piece, modint* buffer) {
    readstream(fs, offset + piece * rows * l, buffer, rows * l);
  };
  const auto work = [&](uint64_t piece, modint* buffer) {
    for (uint64_t j = 0; j < rows; ++j) {
      const uint64_t r = piece * rows + j;
      modint* row = buffer + j * l;
      if constexpr (FORWARD) {
        if (r != 0) scalepowers(m, row, l, 1, modpow(w, bitreverse(r, k), m));
        radix2transform(m, row, table.plain(), table.scaled(), l);
      } else {
        inverseradix2transform(m, row, table.plain(), table.scaled(), l);
        scalepowers(m, row, l, scale, modpow(w, bitreverse(r, k), m));
      }
    }
    writestream(fs, offset + piece * rows * l, buffer, rows * l);
  };
  pieces(k / rows, buffers, overlap, read, work);
}

// Radix-2 decimation in frequency over the file: (x_j, x_{j+s}) becomes (x_j + x_{j+s},
// (x_j - x_{j+s}) w^j) for j < s = n / 2, w the forward root of order n. The halves are then
// the inputs of the transforms giving the even and the odd outputs.
void radix2pass(uint64_t m, scratchstream fs, modint w, uint64_t n, uint64_t offset, uint64_t b) {
  const uint64_t s = n / 2;
  const uint64_t t = std::max<uint64_t>(1, std::min(s, b / 2));
  wordbuffer buffer(2 * t);
  modint* x = buffer.get();
  modint* y = x + t;
  withprimeform(m, [&](auto form) {
    modint tw = 1;
    for (uint64_t start = 0; start < s; start += t) {
      readstream(fs, offset + start, x, t);
      readstream(fs, offset + s + start, y, t);
      for (uint64_t i = 0; i < t; ++i) {
        const modint a = x[i], c = y[i];
        x[i] = form.add(a, c);
        y[i] = form.mul(form.sub(a, c), tw);
        tw = form.mul(tw, w);
      }
      writestream(fs, offset + start, x, t);
      writestream(fs, offset + s + start, y, t);
    }
  });
}

// Radix-2 decimation in time, the inverse of radix2pass (w the inverse root of order n):
// z = x_{j+s} w^j, then (x_j + z, x_j - z).
void inverseradix2pass(uint64_t m, scratchstream fs, modint w, uint64_t n, uint64_t offset,
                       uint64_t b) {
  const uint64_t s = n / 2;
  const uint64_t t = std::max<uint64_t>(1, std::min(s, b / 2));
  wordbuffer buffer(2 * t);
  modint* x = buffer.get();
  modint* y = x + t;
  withprimeform(m, [&](auto form) {
    modint tw = 1;
    for (uint64_t start = 0; start < s; start += t) {
      readstream(fs, offset + start, x, t);
      readstream(fs, offset + s + start, y, t);
      for (uint64_t i = 0; i < t; ++i) {
        const modint a = x[i], z = form.mul(y[i], tw);
        x[i] = form.add(a, z);
        y[i] = form.sub(a, z);
        tw = form.mul(tw, w);
      }
      writestream(fs, offset + start, x, t);
      writestream(fs, offset + s + start, y, t);
    }
  });
}

// The radix-3 pass over n = 3p words (forward: butterfly, then twiddles w^j and w^2j on the
// second and third; inverse: twiddles first). w is the root of order n of the direction.
template <bool FORWARD>
void radix3pass(uint64_t m, scratchstream fs, modint w, uint64_t n, uint64_t b) {
  const uint64_t p = n / 3;
  const modint w2 = modmul(w, w, m);
  const modint w3 = modpow(w, p, m);
  const modint half = modhalf(m);
  const modint c1 = modmul(modnegate(3, m), half, m); // -3/2
  const modint c2 = modadd(w3, half, m);              // w3 + 1/2
  // Chunks of t words of each third: three in a block, or three in each half of it when the
  // reads overlap.
  const uint64_t single = std::max<uint64_t>(1, std::min(b / 4, p));
  const bool overlap = single >= 2 && overlapping(3 * (single / 2), 3 * single);
  const uint64_t t = overlap ? single / 2 : single;
  wordbuffer buffer(3 * single);
  modint* const buffers[2] = {buffer.get(), buffer.get() + 3 * t};
  const auto read = [&](uint64_t piece, modint* x0) {
    const uint64_t start = piece * t, len = std::min(t, p - start);
    readstream(fs, start, x0, len);
    readstream(fs, p + start, x0 + t, len);
    readstream(fs, 2 * p + start, x0 + 2 * t, len);
  };
  withprimeform(m, [&](auto form) {
    // The twiddles run on from chunk to chunk: the chunks are worked on in order.
    modint tw1 = 1, tw2 = 1;
    const auto work = [&](uint64_t piece, modint* x0) {
      const uint64_t start = piece * t, len = std::min(t, p - start);
      modint* x1 = x0 + t;
      modint* x2 = x1 + t;
      uint64_t i = 0;
      if (useavx2) {
        // The same butterflies and twiddles, four words at a time.
        i = len & ~uint64_t{3};
        if (i) avx2radix3(m, x0, x1, x2, i, w, w2, c2, tw1, tw2, FORWARD, 1);
      }
      for (; i < len; ++i) {
        modint a1 = x1[i], a2 = x2[i];
        if constexpr (!FORWARD) {
          a1 = form.mul(a1, tw1);
          a2 = form.mul(a2, tw2);
        }
        // (y0, e + h, e - h) = (x0 + x1 + x2, x0 + w3 x1 + w3^2 x2, x0 + w3^2 x1 + w3 x2).
        const modint s = form.add(a1, a2);
        const modint d = form.sub(a1, a2);
        const modint y0 = form.add(x0[i], s);
        const modint e = form.add(y0, form.mul(c1, s));
        const modint h = form.mul(c2, d);
        x0[i] = y0;
        if constexpr (FORWARD) {
          x1[i] = form.mul(form.add(e, h), tw1);
          x2[i] = form.mul(form.sub(e, h), tw2);
        } else {
          x1[i] = form.add(e, h);
          x2[i] = form.sub(e, h);
        }
        tw1 = form.mul(tw1, w);
        tw2 = form.mul(tw2, w2);
      }
      writestream(fs, start, x0, len);
      writestream(fs, p + start, x1, len);
      writestream(fs, 2 * p + start, x2, len);
    };
    pieces((p + t - 1) / t, buffers, overlap, read, work);
  });
}

// Whether a third of p words is transformed in memory: it fits one block.
bool thirdinmemory(uint64_t p) {
  return p <= blocklimit();
}

// Each third of 3p words read, transformed in memory by transform(words) and written back; with
// overlap (two thirds in a block) the next third is read meanwhile.
template <class Transform>
void thirdsinmemory(scratchstream fs, uint64_t p, const Transform& transform) {
  const bool overlap = overlapping(p, blocklimit());
  wordbuffer buffer(overlap ? 2 * p : p);
  modint* const buffers[2] = {buffer.get(), buffer.get() + p};
  pieces(
      3, buffers, overlap, [&](uint64_t i, modint* third) { readstream(fs, i * p, third, p); },
      [&](uint64_t i, modint* third) {
        transform(third);
        writestream(fs, i * p, third, p);
      });
}

} // namespace

void readstream(scratchstream fs, uint64_t position, modint* dst, uint64_t count) {
  fs.read(position, dst, count, SOURCE_CONVOLUT);
}

void writestream(scratchstream fs, uint64_t position, const modint* src, uint64_t count) {
  fs.write(position, src, count, SOURCE_CONVOLUT);
}

uint32_t sharedpiece(uint32_t vectors) {
  const uint32_t available = workspaceused ? std::min(Memorytreshold, Maxblocksize) : Maxblocksize;
  const uint32_t piece = available / vectors;
  return piece > Blocksize ? piece : 0;
}

void diskfourstep(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n, uint64_t offset) {
  if (n < 2) return;
  const uint64_t b = blocklimit();
  const modint w = rootofunity(m, g, n, isign);
  if (n / b > b) {
    // Rows longer than a block: halve the transform and transform both halves.
    radix2pass(m, fs, w, n, offset, b);
    diskfourstep(m, g, fs, isign, n / 2, offset);
    diskfourstep(m, g, fs, isign, n / 2, offset + n / 2);
    return;
  }
  const diskshape shape = shapeof(n, b);
  const uint64_t k = shape.k, l = shape.l;
  const uint64_t blockwords = std::min(b, n);
  roottable table(std::max(k, l));
  wordbuffer blockbuffer(blockwords);
  modint* block = blockbuffer.get();

  // 1. Columns of length k, root w^l; each comes out bit-reversed.
  if (k > 1) {
    table.fill(m, modpow(w, l, m), k);
    columnpass<true>(m, fs, block, table, shape, offset);
  }

  // 2. Rows: row r holds the outputs k1 = bitreverse(r, k) of the columns; multiply element
  // col by w^(k1 * col), then transform the row (root w^k) into bit-reversed order.
  table.fill(m, modpow(w, k, m), l);
  rowpass<true>(m, fs, block, blockwords, table, w, k, l, offset, 1);
}

void inversediskfourstep(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n,
                         uint64_t offset, uint64_t f) {
  if (n == 0) return;
  if (n == 1) {
    // A single word is its own transform; only the divisor applies.
    if (f != 1) {
      modint x;
      readstream(fs, offset, &x, 1);
      x = modmul(x, modinverse(tomodint(f, m), m), m);
      writestream(fs, offset, &x, 1);
    }
    return;
  }
  const uint64_t b = blocklimit();
  const modint w = rootofunity(m, g, n, isign);
  if (n / b > b) {
    inversediskfourstep(m, g, fs, isign, n / 2, offset, 2 * f);
    inversediskfourstep(m, g, fs, isign, n / 2, offset + n / 2, 2 * f);
    inverseradix2pass(m, fs, w, n, offset, b);
    return;
  }
  const diskshape shape = shapeof(n, b);
  const uint64_t k = shape.k, l = shape.l;
  const uint64_t blockwords = std::min(b, n);
  roottable table(std::max(k, l));
  wordbuffer blockbuffer(blockwords);
  modint* block = blockbuffer.get();
  const modint scale = modinverse(modmul(tomodint(n, m), tomodint(f, m), m), m);

  // 1. Rows: bit-reversed back to natural order, then element col multiplied by
  // scale * w^(k1 * col) with k1 = bitreverse(r, k).
  table.fill(m, modpow(w, k, m), l);
  rowpass<false>(m, fs, block, blockwords, table, w, k, l, offset, scale);

  // 2. Columns: bit-reversed back to natural order.
  if (k > 1) {
    table.fill(m, modpow(w, l, m), k);
    columnpass<false>(m, fs, block, table, shape, offset);
  }
}

void disktransform(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    diskfourstep(m, g, fs, isign, n, 0);
    return;
  }
  // 1. Radix-3 pass: three transforms of length p remain.
  radix3pass<true>(m, fs, rootofunity(m, g, n, isign), n, blocklimit());
  // 2. The thirds, in memory when they fit.
  if (thirdinmemory(p)) {
    thirdsinmemory(fs, p, [&](modint* third) { sixstep(m, g, third, isign, p); });
  } else {
    for (uint64_t i = 0; i < 3; ++i) diskfourstep(m, g, fs, isign, p, i * p);
  }
}

void inversedisktransform(uint64_t m, modint g, scratchstream fs, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    inversediskfourstep(m, g, fs, isign, n, 0, 1);
    return;
  }
  // 1. The thirds, each with the factor 1/n = 1/(3p).
  if (thirdinmemory(p)) {
    thirdsinmemory(fs, p, [&](modint* third) { inversesixstep(m, g, third, isign, p, 3); });
  } else {
    for (uint64_t i = 0; i < 3; ++i) inversediskfourstep(m, g, fs, isign, p, i * p, 3);
  }
  // 2. Inverse radix-3 pass.
  radix3pass<false>(m, fs, rootofunity(m, g, n, isign), n, blocklimit());
}

} // namespace vastreal_internal
