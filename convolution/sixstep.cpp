// Power-of-two transforms by the matrix method: N = K * L words seen as K rows of L (L = K or
// 2K). Forward: transpose, transform the L columns, transpose back, twiddle, transform the K
// rows (left bit-reversed, no final transposition). The inverse undoes each step in reverse.
#include "convolution/avx2.h"
#include "convolution/transform.h"

#include "convolution/transpose.h"
#include "storage/workspace.h"

#include <bit>

namespace {

struct matrixshape {
  uint64_t rows, cols; // K, L
};

matrixshape shapeof(uint64_t n) {
  const int c = std::countr_zero(n);
  const uint64_t rows = uint64_t{1} << (c / 2);
  return {rows, n / rows};
}

// table[i] = u^i for i < count, by running products.
template <class P> void powers(modint* table, modint u, uint64_t count) {
  modint v = 1;
  for (uint64_t i = 0; i < count; ++i) {
    table[i] = v;
    v = P::mul(v, u);
  }
}

// row[i] *= v * s^i for i < count, by a running product.
template <class P> void scalepowers(modint* row, uint64_t count, modint v, modint s) {
  for (uint64_t i = 0; i < count; ++i, v = P::mul(v, s)) row[i] = P::mul(row[i], v);
}

// Multiplies element (r, col) of the rows x cols matrix by w^(r*col) * scale, row by row so
// that the matrix is walked in memory order. With skipfirst, row 0 (all factors 1, scale 1) is
// left alone.
template <class P>
void twiddle(modint* data, uint64_t rows, uint64_t cols, modint w, modint scale, bool skipfirst) {
  modint s = 1;
  for (uint64_t r = 0; r < rows; ++r, s = P::mul(s, w)) {
    if (r == 0 && skipfirst) continue;
    if (useavx2 && cols >= 8)
      avx2scalepowers(data + r * cols, cols, scale, s);
    else
      scalepowers<P>(data + r * cols, cols, scale, s);
  }
}

template <class P> void forward(modint* data, modint w, uint64_t n) {
  const auto [rows, cols] = shapeof(n);
  modint* table = wordalloc(static_cast<uint32_t>(cols));
  uint32_t* pairs = new uint32_t[rows + 2];

  // 1. Columns become rows.
  transpose(data, rows, cols);
  // 2. Transform the cols rows of length rows, in natural order.
  powers<P>(table, modpow(w, n / rows), rows);
  scrambletable(pairs, rows);
  for (uint64_t i = 0; i < cols; ++i) radix2transform(data + i * rows, table, pairs, rows, true);
  // 3. Back to rows x cols, then the twiddle factors w^(r*col).
  transpose(data, cols, rows);
  twiddle<P>(data, rows, cols, w, 1, true);
  // 4. Widen the table to the powers of the root of order cols.
  if (cols == 2 * rows) {
    for (uint64_t i = rows; i-- > 0;) table[2 * i] = table[i];
    const modint u = modpow(w, n / cols), u2 = P::mul(u, u);
    modint v = u;
    for (uint64_t i = 1; i < cols; i += 2, v = P::mul(v, u2)) table[i] = v;
  }
  // 5. Transform the rows; they stay bit-reversed.
  for (uint64_t i = 0; i < rows; ++i) radix2transform(data + i * cols, table, nullptr, cols, false);

  delete[] pairs;
  wordfree(table);
}

template <class P> void inverse(modint* data, modint w, uint64_t n, uint64_t f) {
  const auto [rows, cols] = shapeof(n);
  modint* table = wordalloc(static_cast<uint32_t>(cols));
  uint32_t* pairs = new uint32_t[rows + 2];

  // 1. Rows from bit-reversed to natural order.
  powers<P>(table, modpow(w, n / cols), cols);
  for (uint64_t i = 0; i < rows; ++i)
    inverseradix2transform(data + i * cols, table, nullptr, cols, false);
  // 2. Twiddle factors and the scale 1/(n*f), every element once.
  const modint scale = modinverse(tomodint(n * f));
  twiddle<P>(data, rows, cols, w, scale, false);
  // 3. Columns become rows; narrow the table to the root of order rows.
  transpose(data, rows, cols);
  if (cols == 2 * rows)
    for (uint64_t i = 0; i < rows; ++i) table[i] = table[2 * i];
  scrambletable(pairs, rows);
  // 4. Transform the columns in natural order and transpose back.
  for (uint64_t i = 0; i < cols; ++i)
    inverseradix2transform(data + i * rows, table, pairs, rows, true);
  transpose(data, cols, rows);

  delete[] pairs;
  wordfree(table);
}

} // namespace

void sixstep(modint* data, modint g, int isign, uint64_t n) {
  if (n < 2) return;
  const modint w = rootofunity(g, n, isign);
  withprimeform(modulus, [&](auto form) { forward<decltype(form)>(data, w, n); });
}

void inversesixstep(modint* data, modint g, int isign, uint64_t n, uint64_t f) {
  if (n < 2) {
    if (n == 1) data[0] = modmul(data[0], modinverse(tomodint(f)), modulus);
    return;
  }
  const modint w = rootofunity(g, n, isign);
  withprimeform(modulus, [&](auto form) { inverse<decltype(form)>(data, w, n, f); });
}
