// Disk transforms: the four-step method without transpositions on disk (a column pass, then a
// pass of twiddles and row transforms), radix-2 passes that split transforms too long for one
// block of rows, and the radix-3 pass of lengths 3 * 2^k.
//
// Every pass reads and writes each word of its range once and holds one block of at most B
// words (the workspace when it is longer than Memorytreshold). The table of root powers is at
// most 2^16 words (rows of a transform of at most 2^32 words) and comes from the heap, so that
// it never competes with the block for the workspace.
#include "convolution/disktransform.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "convolution/transpose.h"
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

// The matrix view of n = 2^c: K = 2^floor(c/2) rows of L = n / K columns.
void matrixshape(uint64_t n, uint64_t& k, uint64_t& l) {
  int c = 0;
  while ((uint64_t{1} << c) < n) ++c;
  k = uint64_t{1} << (c / 2);
  l = n / k;
}

// table[i] = u^i for i < count.
void filltable(uint64_t m, modint* table, modint u, uint64_t count) {
  modint v = 1;
  for (uint64_t i = 0; i < count; ++i) {
    table[i] = v;
    v = modmul(v, u, m);
  }
}

// Column pass: each column of the k x l matrix at offset is gathered into a contiguous block
// row, h columns at a time, transformed there, and scattered back. Requires h * k <= block
// length, h a power of two not above k.
template <bool FORWARD>
void columnpass(uint64_t m, scratchstream fs, modint* block, const modint* table, uint64_t k,
                uint64_t l, uint64_t h, uint64_t offset) {
  for (uint64_t col0 = 0; col0 < l; col0 += h) {
    // 1. Gather: block row j becomes matrix column col0 + j.
    for (uint64_t r0 = 0; r0 < k; r0 += h) {
      for (uint64_t i = 0; i < h; ++i)
        readstream(fs, offset + (r0 + i) * l + col0, block + i * k + r0, h);
      transposesquare(block + r0, h, k);
    }
    // 2. Transform each column: forward into bit-reversed order, inverse back from it.
    for (uint64_t j = 0; j < h; ++j) {
      if constexpr (FORWARD)
        radix2transform(m, block + j * k, table, nullptr, k, false);
      else
        inverseradix2transform(m, block + j * k, table, nullptr, k, false);
    }
    // 3. Scatter.
    for (uint64_t r0 = 0; r0 < k; r0 += h) {
      transposesquare(block + r0, h, k);
      for (uint64_t i = 0; i < h; ++i)
        writestream(fs, offset + (r0 + i) * l + col0, block + i * k + r0, h);
    }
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
      for (uint64_t i = 0; i < len; ++i) {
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
  uint64_t k, l;
  matrixshape(n, k, l);
  if (l > b) {
    // Rows longer than a block: halve the transform and transform both halves.
    radix2pass(m, fs, w, n, offset, b);
    diskfourstep(m, g, fs, isign, n / 2, offset);
    diskfourstep(m, g, fs, isign, n / 2, offset + n / 2);
    return;
  }
  const uint64_t h = std::min(b / k, k);
  const uint64_t hr = std::min(b / l, k);
  std::unique_ptr<modint[]> table(new modint[l]);
  wordbuffer blockbuffer(std::min(b, n));
  modint* block = blockbuffer.get();

  // 1. Columns of length k, root w^l; each comes out bit-reversed.
  filltable(m, table.get(), modpow(w, l, m), k);
  columnpass<true>(m, fs, block, table.get(), k, l, h, offset);

  // 2. Rows: row r holds the outputs k1 = bitreverse(r, k) of the columns; multiply element
  // col by w^(k1 * col), then transform the row (root w^k) into bit-reversed order.
  if (l != k) filltable(m, table.get(), modpow(w, k, m), l);
  for (uint64_t r0 = 0; r0 < k; r0 += hr) {
    readstream(fs, offset + r0 * l, block, hr * l);
    for (uint64_t j = 0; j < hr; ++j) {
      modint* row = block + j * l;
      scalepowers(m, row, l, 1, modpow(w, bitreverse(r0 + j, k), m));
      radix2transform(m, row, table.get(), nullptr, l, false);
    }
    writestream(fs, offset + r0 * l, block, hr * l);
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
  uint64_t k, l;
  matrixshape(n, k, l);
  if (l > b) {
    inversediskfourstep(m, g, fs, isign, n / 2, offset, 2 * f);
    inversediskfourstep(m, g, fs, isign, n / 2, offset + n / 2, 2 * f);
    inverseradix2pass(m, fs, w, n, offset, b);
    return;
  }
  const uint64_t h = std::min(b / k, k);
  const uint64_t hr = std::min(b / l, k);
  std::unique_ptr<modint[]> table(new modint[l]);
  wordbuffer blockbuffer(std::min(b, n));
  modint* block = blockbuffer.get();
  const modint scale = modinverse(modmul(tomodint(n, m), tomodint(f, m), m), m);

  // 1. Rows: bit-reversed back to natural order, then element col multiplied by
  // scale * w^(k1 * col) with k1 = bitreverse(r, k).
  filltable(m, table.get(), modpow(w, k, m), l);
  for (uint64_t r0 = 0; r0 < k; r0 += hr) {
    readstream(fs, offset + r0 * l, block, hr * l);
    for (uint64_t j = 0; j < hr; ++j) {
      modint* row = block + j * l;
      inverseradix2transform(m, row, table.get(), nullptr, l, false);
      scalepowers(m, row, l, scale, modpow(w, bitreverse(r0 + j, k), m));
    }
    writestream(fs, offset + r0 * l, block, hr * l);
  }

  // 2. Columns: bit-reversed back to natural order.
  if (l != k) filltable(m, table.get(), modpow(w, l, m), k);
  columnpass<false>(m, fs, block, table.get(), k, l, h, offset);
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
