// Power-of-two transforms. Short lengths: one radix-2 transform of the whole length, its rows
// then put in the order of the matrix method. Long lengths, by the matrix method: N = K * L words
// seen as K rows of L (L = K or 2K). Forward: transpose, transform the L columns, transpose back,
// twiddle and transform the K rows (left bit-reversed, no final transposition). The inverse
// undoes each step in reverse. Both give the same words in the same order.
//
// The powers of the roots of order 2^j and the bit-reversal pair lists are kept from call to
// call: per form of the modulus and direction, the powers u^i (i < 2^(j-1)) of every order 2^j
// asked for, which is less than 2 * DIRECTLIMIT + 2 sqrt(2 N) words for the longest transform N
// so far; and per j the pair list of 2^(j-1) + 1 pairs, for the row orders of both methods.
#include "convolution/transform.h"

#include "convolution/avx2.h"
#include "convolution/scratchwords.h"
#include "convolution/transpose.h"
#include "storage/workspace.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

// Longest length transformed in one radix-2 transform: the whole vector and its table stay in
// the second-level cache, and the twiddle pass and the transpositions of the matrix method are
// not needed.
constexpr uint64_t DIRECTLIMIT = uint64_t{1} << 16;
// Independent running products in the tables of powers.
constexpr uint64_t TABLECHAINS = 8;

struct tableset {
  uint64_t m = 0, g = 0;
  std::vector<modint> powers[64];
};
// One set per form of the modulus and direction; a different modulus or root clears it.
tableset tablesets[3][2];
std::vector<uint32_t> pairlists[64];

// u^i for i < max(1, 2^(j-1)), u the root of order 2^j of the direction isign.
template <class P> const modint* rootpowers(modint g, int isign, int j) {
  const int form = P::exponent == 32 ? 0 : P::exponent == 34 ? 1 : 2;
  tableset& set = tablesets[form][isign > 0 ? 1 : 0];
  if (set.m != P::m || set.g != g) {
    for (std::vector<modint>& t : set.powers) std::vector<modint>().swap(t);
    set.m = P::m;
    set.g = g;
  }
  std::vector<modint>& t = set.powers[j];
  if (t.empty()) {
    const uint64_t count = j == 0 ? 1 : uint64_t{1} << (j - 1);
    const modint u = rootofunity(g, uint64_t{1} << j, isign);
    t.resize(count);
    // TABLECHAINS chains, each stepped by u^TABLECHAINS.
    modint v = 1;
    for (uint64_t i = 0; i < std::min(count, TABLECHAINS); ++i, v = P::mul(v, u)) t[i] = v;
    for (uint64_t i = TABLECHAINS; i < count; ++i) t[i] = P::mul(t[i - TABLECHAINS], v);
  }
  return t.data();
}

// The swap pairs of the bit-reversal of 2^j (scrambletable).
const uint32_t* bitreversepairs(int j) {
  std::vector<uint32_t>& pairs = pairlists[j];
  if (pairs.empty()) {
    pairs.resize((uint64_t{1} << j) + 2);
    scrambletable(pairs.data(), uint64_t{1} << j);
  }
  return pairs.data();
}

struct matrixshape {
  uint64_t rows, cols; // K, L
  int rowbits, colbits;
};

matrixshape shapeof(uint64_t n) {
  const int c = std::countr_zero(n);
  return {uint64_t{1} << (c / 2), uint64_t{1} << (c - c / 2), c / 2, c - c / 2};
}

// 1/f for the extra divisor f of inversesixstep; 1/3 = 2 (m - 1) / 3 + 1 when 3 divides m - 1.
modint inverseof(uint64_t f) {
  if (f == 1) return 1;
  if (f == 3 && (modulus - 1) % 3 == 0) return 2 * ((modulus - 1) / 3) + 1;
  return modinverse(tomodint(f));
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
    avx2scalepowers(row, count, v, s);
  else
    scalepowers<P>(row, count, v, s);
}

// (a[i], b[i]) = (b[i] * v, a[i] * v) for i < count; a may equal b.
template <class P> void swapscale(modint* a, modint* b, uint64_t count, modint v) {
  if (useavx2 && count % 4 == 0) {
    avx2swapscale(a, b, count, v);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const modint x = a[i], y = b[i];
    a[i] = P::mul(y, v);
    b[i] = P::mul(x, v);
  }
}

template <class P> void directforward(modint* data, modint g, int isign, uint64_t n) {
  const matrixshape shape = shapeof(n);
  // 1. The whole length: position i holds X[bitreverse(i, n)].
  radix2transform(data, rootpowers<P>(g, isign, shape.rowbits + shape.colbits), nullptr, n,
                  false);
  // 2. Row q holds the matrix method's row bitreverse(q, K).
  const uint64_t cols = shape.cols;
  for (const uint32_t* p = bitreversepairs(shape.rowbits); p[0] != p[1]; p += 2)
    std::swap_ranges(data + p[0] * cols, data + p[0] * cols + cols, data + p[1] * cols);
}

template <class P>
void directinverse(modint* data, modint g, int isign, uint64_t n, modint scale) {
  const matrixshape shape = shapeof(n);
  // 1. Rows back to the order of a radix-2 transform, scaled by 1/(n * f) on the way.
  const uint64_t cols = shape.cols;
  for (uint64_t q = 0; q < shape.rows; ++q) {
    const uint64_t r = bitreverse(q, shape.rows);
    if (r <= q) swapscale<P>(data + q * cols, data + r * cols, cols, scale);
  }
  // 2. The whole length back to natural order.
  inverseradix2transform(data, rootpowers<P>(g, isign, shape.rowbits + shape.colbits), nullptr,
                         n, false);
}

template <class P> void forward(modint* data, modint g, int isign, uint64_t n) {
  if (n <= DIRECTLIMIT) {
    directforward<P>(data, g, isign, n);
    return;
  }
  const modint w = rootofunity(g, n, isign);
  const auto [rows, cols, rowbits, colbits] = shapeof(n);

  // 1. Columns become rows.
  transpose(data, rows, cols);
  // 2. Transform the cols rows of length rows, in natural order.
  const modint* table = rootpowers<P>(g, isign, rowbits);
  const uint32_t* pairs = bitreversepairs(rowbits);
  for (uint64_t i = 0; i < cols; ++i) radix2transform(data + i * rows, table, pairs, rows, true);
  // 3. Back to rows x cols.
  transpose(data, cols, rows);
  // 4. Twiddle row r by w^(r*col) (row 0: all factors 1) and transform it; rows stay
  // bit-reversed.
  table = rootpowers<P>(g, isign, colbits);
  modint s = w;
  radix2transform(data, table, nullptr, cols, false);
  for (uint64_t r = 1; r < rows; ++r, s = P::mul(s, w)) {
    twiddlerow<P>(data + r * cols, cols, 1, s);
    radix2transform(data + r * cols, table, nullptr, cols, false);
  }
}

template <class P> void inverse(modint* data, modint g, int isign, uint64_t n, uint64_t f) {
  const modint scale = P::mul(modpow(modhalf(), std::countr_zero(n)), inverseof(f));
  if (n <= DIRECTLIMIT) {
    directinverse<P>(data, g, isign, n, scale);
    return;
  }
  const modint w = rootofunity(g, n, isign);
  const auto [rows, cols, rowbits, colbits] = shapeof(n);

  // 1. Rows from bit-reversed to natural order, each then multiplied by its twiddle factors
  // w^(r*col) and the scale 1/(n*f): every element once.
  const modint* table = rootpowers<P>(g, isign, colbits);
  modint s = 1;
  for (uint64_t r = 0; r < rows; ++r, s = P::mul(s, w)) {
    inverseradix2transform(data + r * cols, table, nullptr, cols, false);
    twiddlerow<P>(data + r * cols, cols, scale, s);
  }
  // 2. Columns become rows.
  transpose(data, rows, cols);
  // 3. Transform the columns in natural order and transpose back.
  table = rootpowers<P>(g, isign, rowbits);
  const uint32_t* pairs = bitreversepairs(rowbits);
  for (uint64_t i = 0; i < cols; ++i)
    inverseradix2transform(data + i * rows, table, pairs, rows, true);
  transpose(data, cols, rows);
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
