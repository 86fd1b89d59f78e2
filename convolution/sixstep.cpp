// Power-of-two transforms. Short lengths: one radix-2 transform of the whole length, its rows
// then put in the order of the matrix method. Long lengths, by the matrix method: N = K * L
// words seen as K rows of L (L = K or 2K). Forward: transform the L columns (in strips of
// columns copied out and back), twiddle and transform the K rows (left bit-reversed, no final
// transposition). The inverse undoes each step in reverse. Both give the same words in the
// same order. The transforms of products (productsixstep) read the operand in the first stage
// or in the column strips, and on one-pass lengths leave out the reordering of the rows and
// scale the inverse in its first two stages.
//
// Kept from call to call (in the twiddle cache): per prime and direction, the powers u^i
// (i < 2^(j-1)) of the root u of each order 2^j asked for, plain and scaled by 2^64, less than
// 2 * (2 * Cachetreshold + 2 * sqrt(2N)) words for the longest transform N so far; and the
// bit-reversal permutation of each 2^j asked for (2^j <= sqrt(N), less than 2 * sqrt(N)
// half-words in all), made once and then only read.
//
// With threads to spare the matrix method splits its column strips and its rows into blocks,
// one task each (every task writes its own columns or rows; the tables are only read); the
// running twiddle factor of a block of rows starts at the power its first row has. The words
// are those of one thread.
#include "convolution/sixstep.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/parallelblocks.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/scratchwords.h"
#include "convolution/twiddlecache.h"
#include "storage/workspace.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

namespace vastreal_internal {

namespace {

// Columns per strip of the matrix method: two cache lines of words in each row.
constexpr uint64_t STRIPWIDTH = 16;
// Independent running products in the tables of powers.
constexpr uint64_t TABLECHAINS = 8;

struct matrixshape {
  uint64_t rows, cols; // K, L
  int rowbits, colbits;
};

matrixshape shapeof(uint64_t n) {
  const int c = std::countr_zero(n);
  return {uint64_t{1} << (c / 2), uint64_t{1} << (c - c / 2), c / 2, c - c / 2};
}

// Whether n is transformed in one radix-2 transform: up to twice the words of the second-level
// cache, where each stage streams the vector from that cache or just beyond it, this is faster
// than the matrix method's twiddle pass and strip copies; and lengths whose rows would be
// shorter than a strip.
bool direct(uint64_t n) {
  return n <= 2 * uint64_t{Cachetreshold} || shapeof(n).cols < STRIPWIDTH;
}

// The bit-reversal orders, each made once by the first thread that asks (call_once: the others
// wait) and then only read.
std::vector<uint32_t> orders[64];
std::once_flag ordersmade[64];

// Tasks per parallel step of the matrix method, per thread: a few, so that threads freed early
// (or busy elsewhere) even out.
constexpr uint32_t TASKSPERTHREAD = 4;

// The number of tasks to cut units (strips or rows) into: one without threads to spare.
uint32_t taskcount(uint64_t units) {
  if (!poolhasthreads()) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>(units, uint64_t{TASKSPERTHREAD} * poolthreads()));
}

// body(first, count) for the units [0, units) cut into tasks blocks, in parallel.
template <class F> void forunits(uint64_t units, uint32_t tasks, const F& body) {
  if (tasks <= 1) {
    body(uint64_t{0}, units);
    return;
  }
  parallelfor(tasks, [&](uint32_t t) {
    const uint64_t first = units * t / tasks, end = units * (t + 1) / tasks;
    body(first, end - first);
  });
}

// u^i for i < max(1, 2^(j-1)), u the root of order 2^j of the direction isign, from the twiddle
// cache.
template <class P> const modint* rootpowers(modint g, int isign, int j) {
  const auto direction = static_cast<int8_t>(isign > 0 ? 1 : 0);
  const auto make = [&](std::vector<modint>& v) {
    const uint64_t count = j == 0 ? 1 : uint64_t{1} << (j - 1);
    const modint u = rootofunity(P::m, g, uint64_t{1} << j, isign);
    v.resize(count);
    // TABLECHAINS chains, each stepped by u^TABLECHAINS.
    modint x = 1;
    for (uint64_t i = 0; i < std::min(count, TABLECHAINS); ++i, x = P::mul(x, u)) v[i] = x;
    for (uint64_t i = TABLECHAINS; i < count; ++i) v[i] = P::mul(v[i - TABLECHAINS], x);
  };
  return wordtwiddles({P::m, g, uint64_t{1} << j, 1, twiddlekind::powers, direction, 0}, make)
      .data();
}

// rootpowers scaled by 2^64 (modulo m), for the AVX2 kernels.
template <class P> const modint* scaledrootpowers(modint g, int isign, int j) {
  const auto direction = static_cast<int8_t>(isign > 0 ? 1 : 0);
  const auto make = [&](std::vector<modint>& v) {
    const modint* powers = rootpowers<P>(g, isign, j);
    v.resize(j == 0 ? 1 : uint64_t{1} << (j - 1));
    for (uint64_t i = 0; i < v.size(); ++i) v[i] = P::mul(powers[i], P::eps);
  };
  return wordtwiddles({P::m, g, uint64_t{1} << j, 1, twiddlekind::scaledpowers, direction, 0}, make)
      .data();
}

// bitreverse(q, 2^j) for q < 2^j.
const uint32_t* bitreversal(int j) {
  std::vector<uint32_t>& order = orders[j];
  std::call_once(ordersmade[j], [&] {
    order.resize(uint64_t{1} << j);
    for (uint64_t q = 0; q < order.size(); ++q)
      order[q] = static_cast<uint32_t>(bitreverse(q, order.size()));
  });
  return order.data();
}

// 1/f modulo m for the extra divisor f (1 or 3) of inversesixstep.
modint inverseof(uint64_t m, uint64_t f) {
  return f == 1 ? 1 : modthird(m);
}

// row[i] *= v * s^i for i < count, in four chains stepped by s^4.
template <class P> void scalepowers(modint* row, uint64_t count, modint v, modint s) {
  modint f[4];
  f[0] = v;
  for (int k = 1; k < 4; ++k) f[k] = P::mul(f[k - 1], s);
  const modint s2 = P::mul(s, s), s4 = P::mul(s2, s2);
  uint64_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (int k = 0; k < 4; ++k) {
      row[i + k] = P::mul(row[i + k], f[k]);
      f[k] = P::mul(f[k], s4);
    }
  for (int k = 0; i < count; ++i, ++k) row[i] = P::mul(row[i], f[k]);
}

// row[col] *= v * s^col for col < count: the twiddle factors w^(r*col) of row r (s = w^r) and
// a scale v. Each row is twiddled right before or after its own transform, while it is in
// cache.
template <class P> void twiddlerow(modint* row, uint64_t count, modint v, modint s) {
  if (useavx2 && count >= 8)
    avx2scalepowers(P::m, row, count, v, s);
  else
    scalepowers<P>(row, count, v, s);
}

// Exchanges rows q and order[q] (order an involution) of the rows x cols matrix at data, every
// word multiplied by v.
template <class P>
void reorderrows(modint* data, const uint32_t* order, uint64_t rows, uint64_t cols, modint v) {
  if (useavx2 && cols % 4 == 0) {
    avx2reorderrows(P::m, data, order, rows, cols, v);
    return;
  }
  for (uint64_t q = 0; q < rows; ++q) {
    if (order[q] > q) continue;
    modint* a = data + q * cols;
    modint* b = data + order[q] * cols;
    for (uint64_t i = 0; i < cols; ++i) {
      const modint x = a[i], y = b[i];
      a[i] = P::mul(y, v);
      b[i] = P::mul(x, v);
    }
  }
}

// Copies the STRIPWIDTH words of one row of a strip.
inline void copystriprow(modint* dst, const modint* src) {
  std::memcpy(dst, src, STRIPWIDTH * sizeof(modint));
}

// The words x_j = src[j - offset] for offset <= j < end, else zero, of a transform's input.
struct operandwords {
  const uint64_t* src;
  uint64_t offset, end;
  // x_j .. x_(j + STRIPWIDTH - 1) into dst.
  void copystriprow(modint* dst, uint64_t j) const {
    if (j >= offset && j + STRIPWIDTH <= end) {
      std::memcpy(dst, src + (j - offset), STRIPWIDTH * sizeof(modint));
      return;
    }
    for (uint64_t k = 0; k < STRIPWIDTH; ++k)
      dst[k] = j + k >= offset && j + k < end ? src[j + k - offset] : 0;
  }
};

// Transforms all columns of the rows x cols matrix (cols a multiple of STRIPWIDTH), a strip of
// STRIPWIDTH columns at a time copied into one buffer, where each butterfly pairs two rows.
// Forward: the strip goes back with row q in row order[q], so that the rows end in natural
// order; inverse: it is fetched that way. from, if not null: the forward's strips are read from
// the operand, not from data.
void columnstrips(uint64_t m, modint* data, const modint* table, const modint* scaled,
                  const uint32_t* order, uint64_t rows, uint64_t cols, bool fwd,
                  const operandwords* from = nullptr) {
  constexpr uint64_t width = STRIPWIDTH;
  // The strips [first, first + count) through the buffer strip.
  const auto strips = [&](modint* strip, uint64_t first, uint64_t count) {
    for (uint64_t c0 = first * width; c0 < (first + count) * width; c0 += width) {
      if (fwd && from) {
        for (uint64_t q = 0; q < rows; ++q) from->copystriprow(strip + q * width, q * cols + c0);
        columnradix2transform(m, strip, table, scaled, rows, width);
        for (uint64_t q = 0; q < rows; ++q)
          copystriprow(data + order[q] * cols + c0, strip + q * width);
      } else if (fwd) {
        for (uint64_t q = 0; q < rows; ++q) copystriprow(strip + q * width, data + q * cols + c0);
        columnradix2transform(m, strip, table, scaled, rows, width);
        for (uint64_t q = 0; q < rows; ++q)
          copystriprow(data + order[q] * cols + c0, strip + q * width);
      } else {
        for (uint64_t q = 0; q < rows; ++q)
          copystriprow(strip + q * width, data + order[q] * cols + c0);
        inversecolumnradix2transform(m, strip, table, scaled, rows, width);
        for (uint64_t q = 0; q < rows; ++q) copystriprow(data + q * cols + c0, strip + q * width);
      }
    }
  };
  const uint32_t tasks = taskcount(cols / width);
  if (tasks == 1) {
    modint* strip = scratchwords(static_cast<uint32_t>(rows * width));
    strips(strip, 0, cols / width);
    wordfree(strip);
    return;
  }
  // A buffer per task, from the heap (the workspace serves one holder).
  forunits(cols / width, tasks, [&](uint64_t first, uint64_t count) {
    modint* strip = heapwords(static_cast<uint32_t>(rows * width));
    strips(strip, first, count);
    wordfree(strip);
  });
}

// w^r for the root w, by the running product that the row loops take.
template <class P> modint powerof(modint w, uint64_t r) {
  modint s = 1;
  for (uint64_t i = 0; i < r; ++i) s = P::mul(s, w);
  return s;
}

template <class P> void directforward(modint* data, modint g, int isign, uint64_t n) {
  const matrixshape shape = shapeof(n);
  // 1. The whole length: position i holds X[bitreverse(i, n)].
  const int bits = shape.rowbits + shape.colbits;
  radix2transform(P::m, data, rootpowers<P>(g, isign, bits), scaledrootpowers<P>(g, isign, bits),
                  n);
  // 2. Row q holds the matrix method's row bitreverse(q, K).
  const uint64_t cols = shape.cols;
  const uint32_t* order = bitreversal(shape.rowbits);
  for (uint64_t q = 0; q < shape.rows; ++q)
    if (order[q] > q)
      std::swap_ranges(data + q * cols, data + q * cols + cols, data + order[q] * cols);
}

template <class P> void directinverse(modint* data, modint g, int isign, uint64_t n, modint scale) {
  const matrixshape shape = shapeof(n);
  // 1. Rows back to the order of a radix-2 transform, multiplied by scale on the way.
  const uint64_t cols = shape.cols;
  const uint32_t* order = bitreversal(shape.rowbits);
  if (scale != 1) {
    reorderrows<P>(data, order, shape.rows, cols, scale);
  } else {
    for (uint64_t q = 0; q < shape.rows; ++q)
      if (order[q] < q)
        std::swap_ranges(data + q * cols, data + q * cols + cols, data + order[q] * cols);
  }
  // 2. The whole length back to natural order.
  const int bits = shape.rowbits + shape.colbits;
  inverseradix2transform(P::m, data, rootpowers<P>(g, isign, bits),
                         scaledrootpowers<P>(g, isign, bits), n);
}

// from, if not null: the input is the operand's words, and data is only written.
template <class P>
void forward(modint* data, modint g, int isign, uint64_t n, const operandwords* from = nullptr) {
  if (direct(n)) {
    directforward<P>(data, g, isign, n);
    return;
  }
  const modint w = rootofunity(P::m, g, n, isign);
  const matrixshape shape = shapeof(n);
  const uint64_t rows = shape.rows, cols = shape.cols;
  const int rowbits = shape.rowbits, colbits = shape.colbits;

  // 1. Transform the columns, a strip of them at a time, rows back in natural order.
  columnstrips(P::m, data, rootpowers<P>(g, isign, rowbits), scaledrootpowers<P>(g, isign, rowbits),
               bitreversal(rowbits), rows, cols, true, from);
  // 2. Twiddle row r by w^(r*col) (row 0: all factors 1) and transform it; rows stay
  // bit-reversed.
  const modint* table = rootpowers<P>(g, isign, colbits);
  const modint* scaled = scaledrootpowers<P>(g, isign, colbits);
  forunits(rows, taskcount(rows), [&](uint64_t first, uint64_t count) {
    modint s = powerof<P>(w, first);
    for (uint64_t r = first; r < first + count; ++r, s = P::mul(s, w)) {
      if (r > 0) twiddlerow<P>(data + r * cols, cols, 1, s);
      radix2transform(P::m, data + r * cols, table, scaled, cols);
    }
  });
}

// The inverse without its factor 1/n (n times the input), multiplied by scale.
template <class P> void inverse(modint* data, modint g, int isign, uint64_t n, modint scale) {
  if (direct(n)) {
    directinverse<P>(data, g, isign, n, scale);
    return;
  }
  const modint w = rootofunity(P::m, g, n, isign);
  const matrixshape shape = shapeof(n);
  const uint64_t rows = shape.rows, cols = shape.cols;
  const int rowbits = shape.rowbits, colbits = shape.colbits;

  // 1. Rows from bit-reversed to natural order, each then multiplied by its twiddle factors
  // w^(r*col) and the scale: every element once.
  const modint* table = rootpowers<P>(g, isign, colbits);
  const modint* scaled = scaledrootpowers<P>(g, isign, colbits);
  forunits(rows, taskcount(rows), [&](uint64_t first, uint64_t count) {
    modint s = powerof<P>(w, first);
    for (uint64_t r = first; r < first + count; ++r, s = P::mul(s, w)) {
      inverseradix2transform(P::m, data + r * cols, table, scaled, cols);
      twiddlerow<P>(data + r * cols, cols, scale, s);
    }
  });
  // 2. The columns, a strip of them at a time.
  columnstrips(P::m, data, rootpowers<P>(g, isign, rowbits), scaledrootpowers<P>(g, isign, rowbits),
               bitreversal(rowbits), rows, cols, false);
}

// The n words x_i = src[i - offset] for offset <= i < offset + count, else zero, in data.
void placewords(modint* data, const uint64_t* src, uint64_t offset, uint64_t count, uint64_t n) {
  std::fill(data, data + offset, 0);
  std::copy(src, src + count, data + offset);
  std::fill(data + offset + count, data + n, 0);
}

// The smallest length whose first stage reads from the operand.
constexpr uint64_t FUSEDLENGTH = 8;

} // namespace

void productsixstep(uint64_t m, modint g, modint* data, const uint64_t* src, uint64_t offset,
                    uint64_t count, int isign, uint64_t n) {
  if (!direct(n)) {
    const operandwords from{src, offset, offset + count};
    withprimeform(m, [&](auto form) { forward<decltype(form)>(data, g, isign, n, &from); });
    return;
  }
  if (n < FUSEDLENGTH || offset + count > n / 2) {
    placewords(data, src, offset, count, n);
    productsixstep(m, g, data, isign, n);
    return;
  }
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const int bits = std::countr_zero(n);
    radix2transformfrom(m, data, src, offset, count, rootpowers<P>(g, isign, bits),
                        scaledrootpowers<P>(g, isign, bits), n);
  });
}

void productsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  if (n < 2) return;
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    if (!direct(n)) {
      forward<P>(data, g, isign, n);
      return;
    }
    const int bits = std::countr_zero(n);
    radix2transform(m, data, rootpowers<P>(g, isign, bits), scaledrootpowers<P>(g, isign, bits), n);
  });
}

void inverseproductsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n, uint64_t f) {
  if (!direct(n)) {
    inversesixstep(m, g, data, isign, n, f);
    return;
  }
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const int bits = std::countr_zero(n);
    inverseradix2transform(m, data, rootpowers<P>(g, isign, bits),
                           scaledrootpowers<P>(g, isign, bits), n,
                           P::mul(modpow(modhalf(m), bits, m), inverseof(m, f)));
  });
}

void unscaledinverseproductsixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  if (!direct(n)) {
    unscaledinversesixstep(m, g, data, isign, n);
    return;
  }
  if (n < 2) return;
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const int bits = std::countr_zero(n);
    inverseradix2transform(m, data, rootpowers<P>(g, isign, bits),
                           scaledrootpowers<P>(g, isign, bits), n);
  });
}

void sixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  if (n < 2) return;
  withprimeform(m, [&](auto form) { forward<decltype(form)>(data, g, isign, n); });
}

void inversesixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n, uint64_t f) {
  if (n < 2) {
    if (n == 1) data[0] = modmul(data[0], inverseof(m, f), m);
    return;
  }
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    inverse<P>(data, g, isign, n,
               P::mul(modpow(modhalf(m), std::countr_zero(n), m), inverseof(m, f)));
  });
}

void unscaledinversesixstep(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  if (n < 2) return;
  withprimeform(m, [&](auto form) { inverse<decltype(form)>(data, g, isign, n, 1); });
}

bool directsixstep(uint64_t n) {
  return direct(n);
}

} // namespace vastreal_internal
