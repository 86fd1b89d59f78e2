// Power-of-two transforms by the matrix method: N = K * L words seen as K rows of L (L = K or
// 2K). Forward: transpose, transform the L columns, transpose back, twiddle and transform the K
// rows (left bit-reversed, no final transposition). The inverse undoes each step in reverse.
#include "convolution/transform.h"

#include "convolution/avx2.h"
#include "convolution/scratchwords.h"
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

// 1/f for the extra divisor f of inversesixstep; 1/3 = 2 (m - 1) / 3 + 1 when 3 divides m - 1.
modint inverseof(uint64_t f) {
  if (f == 1) return 1;
  if (f == 3 && (modulus - 1) % 3 == 0) return 2 * ((modulus - 1) / 3) + 1;
  return modinverse(tomodint(f));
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

// row[col] *= v * s^col for col < count: the twiddle factors w^(r*col) of row r (s = w^r) and
// a scale v. Each row is twiddled right before or after its own transform, while it is in
// cache.
template <class P> void twiddlerow(modint* row, uint64_t count, modint v, modint s) {
  if (useavx2 && count >= 8)
    avx2scalepowers(row, count, v, s);
  else
    scalepowers<P>(row, count, v, s);
}

template <class P> void forward(modint* data, modint g, int isign, uint64_t n) {
  const modint w = rootofunity(g, n, isign);
  const auto [rows, cols] = shapeof(n);
  modint* table = scratchwords(static_cast<uint32_t>(cols));
  uint32_t* pairs = new uint32_t[rows + 2];

  // 1. Columns become rows.
  transpose(data, rows, cols);
  // 2. Transform the cols rows of length rows, in natural order.
  powers<P>(table, rootofunity(g, rows, isign), rows);
  scrambletable(pairs, rows);
  for (uint64_t i = 0; i < cols; ++i) radix2transform(data + i * rows, table, pairs, rows, true);
  // 3. Back to rows x cols.
  transpose(data, cols, rows);
  // 4. Widen the table to the powers of the root of order cols.
  if (cols == 2 * rows) {
    for (uint64_t i = rows; i-- > 0;) table[2 * i] = table[i];
    const modint u = rootofunity(g, cols, isign), u2 = P::mul(u, u);
    modint v = u;
    for (uint64_t i = 1; i < cols; i += 2, v = P::mul(v, u2)) table[i] = v;
  }
  // 5. Twiddle row r by w^(r*col) (row 0: all factors 1) and transform it; rows stay
  // bit-reversed.
  modint s = w;
  radix2transform(data, table, nullptr, cols, false);
  for (uint64_t r = 1; r < rows; ++r, s = P::mul(s, w)) {
    twiddlerow<P>(data + r * cols, cols, 1, s);
    radix2transform(data + r * cols, table, nullptr, cols, false);
  }

  delete[] pairs;
  wordfree(table);
}

template <class P> void inverse(modint* data, modint g, int isign, uint64_t n, uint64_t f) {
  const modint w = rootofunity(g, n, isign);
  const auto [rows, cols] = shapeof(n);
  modint* table = scratchwords(static_cast<uint32_t>(cols));
  uint32_t* pairs = new uint32_t[rows + 2];

  // 1. Rows from bit-reversed to natural order, each then multiplied by its twiddle factors
  // w^(r*col) and the scale 1/(n*f): every element once.
  powers<P>(table, rootofunity(g, cols, isign), cols);
  const modint scale = P::mul(modpow(modhalf(), std::countr_zero(n)), inverseof(f));
  modint s = 1;
  for (uint64_t r = 0; r < rows; ++r, s = P::mul(s, w)) {
    inverseradix2transform(data + r * cols, table, nullptr, cols, false);
    twiddlerow<P>(data + r * cols, cols, scale, s);
  }
  // 2. Columns become rows; narrow the table to the root of order rows.
  transpose(data, rows, cols);
  if (cols == 2 * rows)
    for (uint64_t i = 0; i < rows; ++i) table[i] = table[2 * i];
  scrambletable(pairs, rows);
  // 3. Transform the columns in natural order and transpose back.
  for (uint64_t i = 0; i < cols; ++i)
    inverseradix2transform(data + i * rows, table, pairs, rows, true);
  transpose(data, cols, rows);

  delete[] pairs;
  wordfree(table);
}

} // namespace

void sixstep(modint* data, modint g, int isign, uint64_t n) {
  if (n < 2) return;
  withprimeform(modulus, [&](auto form) { forward<decltype(form)>(data, g, isign, n); });
}

void inversesixstep(modint* data, modint g, int isign, uint64_t n, uint64_t f) {
  if (n < 2) {
    if (n == 1) data[0] = modmul(data[0], inverseof(f), modulus);
    return;
  }
  withprimeform(modulus, [&](auto form) { inverse<decltype(form)>(data, g, isign, n, f); });
}
