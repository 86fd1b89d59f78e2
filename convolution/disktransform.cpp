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
#include "convolution/disktransform.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>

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
struct diskshape {
  uint64_t k, l, width, strip;
};

diskshape shapeof(uint64_t n, uint64_t b) {
  const uint64_t preferred = std::min({n, b, 2 * uint64_t{Cachetreshold}});
  const uint64_t l = std::max(n / b, preferred);
  const uint64_t k = n / l;
  const uint64_t width = std::min(b / k, l);
  // A strip of k rows fits half the second-level cache, and is a whole number of AVX2 rows
  // where the group is wide enough.
  const uint64_t strip = std::min(width, std::max<uint64_t>(8, Cachetreshold / (2 * k)));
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

// Column pass: the columns of the k x l matrix at offset, a group of shape.width columns at a
// time: each row's run of the group is read into row r of every strip, the strips are
// transformed down their columns (forward: natural to bit-reversed rows; inverse: back), and
// the runs are written back. Requires k * width <= block length.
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
  const uint64_t t = std::max<uint64_t>(1, std::min(b / 4, p));
  wordbuffer buffer(3 * t);
  modint* x0 = buffer.get();
  modint* x1 = x0 + t;
  modint* x2 = x1 + t;
  withprimeform(m, [&](auto form) {
    modint tw1 = 1, tw2 = 1;
    for (uint64_t start = 0; start < p; start += t) {
      const uint64_t len = std::min(t, p - start);
      readstream(fs, start, x0, len);
      readstream(fs, p + start, x1, len);
      readstream(fs, 2 * p + start, x2, len);
      uint64_t i = 0;
      if (useavx2) {
        // The same butterflies and twiddles, four words at a time; the twiddles run on.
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
    }
  });
}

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

// Whether a third of p words is transformed in memory: it fits one block.
bool thirdinmemory(uint64_t p) {
  return p <= blocklimit();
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
  const uint64_t rows = std::min(b / l, k);
  roottable table(std::max(k, l));
  wordbuffer blockbuffer(std::min(b, n));
  modint* block = blockbuffer.get();

  // 1. Columns of length k, root w^l; each comes out bit-reversed.
  if (k > 1) {
    table.fill(m, modpow(w, l, m), k);
    columnpass<true>(m, fs, block, table, shape, offset);
  }

  // 2. Rows: row r holds the outputs k1 = bitreverse(r, k) of the columns; multiply element
  // col by w^(k1 * col), then transform the row (root w^k) into bit-reversed order.
  table.fill(m, modpow(w, k, m), l);
  for (uint64_t r0 = 0; r0 < k; r0 += rows) {
    readstream(fs, offset + r0 * l, block, rows * l);
    for (uint64_t j = 0; j < rows; ++j) {
      modint* row = block + j * l;
      if (r0 + j != 0) scalepowers(m, row, l, 1, modpow(w, bitreverse(r0 + j, k), m));
      radix2transform(m, row, table.plain(), table.scaled(), l);
    }
    writestream(fs, offset + r0 * l, block, rows * l);
  }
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
  const uint64_t rows = std::min(b / l, k);
  roottable table(std::max(k, l));
  wordbuffer blockbuffer(std::min(b, n));
  modint* block = blockbuffer.get();
  const modint scale = modinverse(modmul(tomodint(n, m), tomodint(f, m), m), m);

  // 1. Rows: bit-reversed back to natural order, then element col multiplied by
  // scale * w^(k1 * col) with k1 = bitreverse(r, k).
  table.fill(m, modpow(w, k, m), l);
  for (uint64_t r0 = 0; r0 < k; r0 += rows) {
    readstream(fs, offset + r0 * l, block, rows * l);
    for (uint64_t j = 0; j < rows; ++j) {
      modint* row = block + j * l;
      inverseradix2transform(m, row, table.plain(), table.scaled(), l);
      scalepowers(m, row, l, scale, modpow(w, bitreverse(r0 + j, k), m));
    }
    writestream(fs, offset + r0 * l, block, rows * l);
  }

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
    wordbuffer buffer(p);
    for (uint64_t i = 0; i < 3; ++i) {
      readstream(fs, i * p, buffer.get(), p);
      sixstep(m, g, buffer.get(), isign, p);
      writestream(fs, i * p, buffer.get(), p);
    }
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
    wordbuffer buffer(p);
    for (uint64_t i = 0; i < 3; ++i) {
      readstream(fs, i * p, buffer.get(), p);
      inversesixstep(m, g, buffer.get(), isign, p, 3);
      writestream(fs, i * p, buffer.get(), p);
    }
  } else {
    for (uint64_t i = 0; i < 3; ++i) inversediskfourstep(m, g, fs, isign, p, i * p, 3);
  }
  // 2. Inverse radix-3 pass.
  radix3pass<false>(m, fs, rootofunity(m, g, n, isign), n, blocklimit());
}
