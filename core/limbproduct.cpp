// Exact products of limb arrays. Arrays are most significant limb first; a value of n limbs v has
// the value sum v[i] Base^(n - 1 - i).
//
// Rows of radixmuladd up to ROWLIMBS limbs in the shorter operand, column sums
// (core/columnproduct.h) below KARATSUBACOLUMNS limbs, and squares below SQUARECOLUMNS.
// Karatsuba: with A = A1 Base^k + A0 and B = B1 Base^k + B0 (k limbs in A0, B0),
//   A B = Z2 Base^2k + (Z2 + Z0 + (A1 - A0)(B0 - B1)) Base^k + Z0,  Z2 = A1 B1, Z0 = A0 B0,
// three half products instead of four (for a square, three half squares with M = (A1 - A0)^2
// subtracted). Operands of very different lengths are cut into pieces of the shorter one's
// length. While the shorter operand has at most COLUMNLEVELLIMIT limbs all of it works on column
// vectors: the half products and pieces stay unsplit columns, combined column by column in three
// binary words, and the whole product is split into limbs once. The columns then stay within
// COLUMNBOUND Base^2: leaves below 64 Base^2, each level at most 4 times (a column of Z0 or Z2
// plus one of Z0 + Z2 +- M), pieces twice, at most five levels from below 1024 limbs to the
// leaves (square leaves below SQUARECOLUMNS Base^2, at most three levels above them). Beyond it
// Karatsuba and the pieces work on limbs with radix additions.
#include "core/limbproduct.h"

#include "config/radix.h"
#include "core/columnproduct.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include "convolution/productcheck.h"
#include "convolution/productengine.h"

#include <algorithm>

namespace vastreal_internal {

namespace {

// The lengths up to which limbproduct costs less than a product by transforms (see
// limbproductpays): with the double-precision transforms, and with the 64-bit primes.
constexpr uint32_t BALANCEDLIMIT = 160, SHORTERLIMIT = 40;
constexpr uint32_t BALANCEDLIMIT64 = 420, SHORTERLIMIT64 = 128;

// Up to this many limbs in the shorter operand, rows of radixmuladd (a division step per limb
// and row costs less than a split per column there).
constexpr uint32_t ROWLIMBS = 4;
// Below this many limbs in the shorter operand, column sums; from it on, Karatsuba.
constexpr uint32_t KARATSUBACOLUMNS = 40;
// Squares below this many limbs are column sums too: each product a_i a_j is summed once, so
// three half squares and their combination cost more (bench/limbproduct_bench: squares of 40
// to 160 limbs 8 to 16% faster than by Karatsuba on columns).
constexpr uint32_t SQUARECOLUMNS = 200;
// Products whose shorter operand has at most this many limbs work on column vectors.
constexpr uint32_t COLUMNLEVELLIMIT = 512;
static_assert(KARATSUBACOLUMNS <= 64 && KARATSUBACOLUMNS <= COLUMNLIMIT);
static_assert(SQUARECOLUMNS >= KARATSUBACOLUMNS && SQUARECOLUMNS <= COLUMNLIMIT);
static_assert(uint64_t{64} * 8 * 8 * 8 * 8 * 8 < COLUMNBOUND);
// Square leaves: below SQUARECOLUMNS Base^2, at most three levels (the halves of a square of at
// most COLUMNLEVELLIMIT limbs reach SQUARECOLUMNS after two).
static_assert(COLUMNLEVELLIMIT / 4 < SQUARECOLUMNS &&
              uint64_t{SQUARECOLUMNS} * 8 * 8 * 8 < COLUMNBOUND);

// Whether a b is the square of one array that goes to column sums whole.
inline bool columnsquare(const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb) {
  return a == b && na == nb && na < SQUARECOLUMNS;
}

// dst (n limbs) += src (m limbs) Base^shift; the carry runs towards dst[0]. requires shift + m
// <= n and a sum below Base^n.
void addshifted(uint64_t* dst, uint32_t n, const uint64_t* src, uint32_t m, uint32_t shift) {
  uint64_t* at = dst + n - shift - m;
  uint64_t carry = radixadd(at, at, src, m, 0);
  for (uint64_t* p = at; carry != 0 && p-- != dst;) carry = radixadd(p, p, nullptr, 1, carry);
}

// dst (n limbs) -= src (m limbs) Base^shift; requires shift + m <= n and src Base^shift <= dst.
void subtractshifted(uint64_t* dst, uint32_t n, const uint64_t* src, uint32_t m, uint32_t shift) {
  uint64_t* at = dst + n - shift - m;
  uint64_t borrow = radixsub(at, at, src, m, 0);
  for (uint64_t* p = at; borrow != 0 && p-- != dst;) borrow = radixsub(p, p, nullptr, 1, borrow);
}

// d (n limbs) = |x - y| for x of n limbs and y of m <= n limbs (aligned at the least significant
// end); returns 1 if x >= y, else -1.
int32_t difference(uint64_t* d, const uint64_t* x, uint32_t n, const uint64_t* y, uint32_t m) {
  // x >= y unless the top n - m limbs of x are zero and the rest compares below y.
  bool xbigger = true;
  uint32_t i = 0;
  while (i < n - m && x[i] == 0) ++i;
  if (i == n - m) {
    const uint64_t* xs = x + n - m;
    uint32_t j = 0;
    while (j < m && xs[j] == y[j]) ++j;
    xbigger = j == m || xs[j] > y[j];
  }
  if (xbigger) {
    std::copy(x, x + n, d);
    subtractshifted(d, n, y, m, 0);
    return 1;
  }
  std::fill(d, d + n - m, 0);
  std::copy(y, y + m, d + n - m);
  subtractshifted(d + n - m, m, x + n - m, m, 0);
  return -1;
}

// ---- Column vectors: cols[k] is column k from the least significant end.

using uint128 = unsigned __int128;

// The two low words of a column as one value.
inline uint128 lowpart(const column& c) {
  return (static_cast<uint128>(c.high) << 64) | c.low;
}

// x[j] += y[j] for j < n.
void addinto(column* x, const column* y, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    const uint128 b = lowpart(y[j]);
    const uint128 s = lowpart(x[j]) + b;
    x[j] = {x[j].top + y[j].top + (s < b), static_cast<uint64_t>(s >> 64),
            static_cast<uint64_t>(s)};
  }
}

// x[j] = y[j] - x[j] for j < n.
void subtractfrom(column* x, const column* y, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    const uint128 a = lowpart(y[j]), b = lowpart(x[j]);
    const uint128 d = a - b;
    x[j] = {y[j].top - x[j].top - (a < b), static_cast<uint64_t>(d >> 64),
            static_cast<uint64_t>(d)};
  }
}

// x[j] = -x[j] for j < n.
void negate(column* x, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    const uint128 b = lowpart(x[j]);
    const uint128 d = 0 - b;
    x[j] = {0 - x[j].top - (b != 0), static_cast<uint64_t>(d >> 64), static_cast<uint64_t>(d)};
  }
}

column* columnsat(uint64_t* words) {
  return reinterpret_cast<column*>(words);
}

constexpr uint32_t COLUMNWORDS = sizeof(column) / sizeof(uint64_t);

void vectorproduct(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                   uint64_t* scratch);

// na >= nb >= KARATSUBACOLUMNS, na < 2 nb: the na + nb - 1 columns of a b.
void columnkaratsuba(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                     uint64_t* scratch) {
  const uint32_t k = na / 2; // below nb
  const uint32_t la = na - k, lb = nb - k, lm = std::max(k, lb);
  // 1. Z0 in columns [0, 2k - 1), Z2 from column 2k on, column 2k - 1 zero.
  vectorproduct(cols, a + na - k, k, b + nb - k, k, scratch);
  cols[2 * k - 1] = {0, 0, 0};
  vectorproduct(cols + 2 * k, a, la, b, lb, scratch);
  // 2. M = |A1 - A0| |B0 - B1| in la + lm - 1 columns, which cover those of Z0 and Z2.
  uint64_t* da = scratch;
  uint64_t* db = da + la;
  column* m = columnsat(db + lm);
  const uint32_t nm = la + lm - 1;
  uint64_t* deeper = db + lm + COLUMNWORDS * nm;
  // A square: B0 - B1 = -(A1 - A0), so M = (A1 - A0)^2, subtracted.
  const bool square = a == b && na == nb;
  const int32_t sa = difference(da, a, la, a + na - k, k);
  const int32_t sb = square    ? -sa
                     : k >= lb ? difference(db, b + nb - k, k, b, lb)
                               : -difference(db, b, lb, b + nb - k, k);
  vectorproduct(m, da, la, square ? da : db, lm, deeper);
  // 3. The middle, Z0 + Z2 +- M, formed in m (the columns it goes to overlap Z0 and Z2), then
  // added in from column k on.
  const uint32_t nz0 = 2 * k - 1, nz2 = la + lb - 1;
  if (sa * sb > 0) {
    addinto(m, cols, nz0);
  } else {
    subtractfrom(m, cols, nz0);
    negate(m + nz0, nm - nz0);
  }
  addinto(m, cols + 2 * k, nz2);
  addinto(cols + k, m, nm);
}

// The na + nb - 1 columns of a b (a vector of that value), for min(na, nb) <= COLUMNLEVELLIMIT.
void vectorproduct(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                   uint64_t* scratch) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb < KARATSUBACOLUMNS || columnsquare(a, na, b, nb)) {
    columnsums(cols, a, na, b, nb);
    return;
  }
  if (na < 2 * nb) {
    columnkaratsuba(cols, a, na, b, nb, scratch);
    return;
  }
  // Pieces of nb limbs of a from its least significant end, each vector added in.
  const uint32_t n = na + nb - 1;
  std::fill(cols, cols + n, column{0, 0, 0});
  column* piece = columnsat(scratch);
  uint64_t* deeper = scratch + COLUMNWORDS * (2 * nb - 1);
  for (uint32_t done = 0; done < na;) {
    const uint32_t length = std::min(nb, na - done);
    vectorproduct(piece, a + na - done - length, length, b, nb, deeper);
    addinto(cols + done, piece, length + nb - 1);
    done += length;
  }
}

// dst = a b by rows: a times each limb of b, from the last, added in one limb higher each time
// (radixmuladd with the row so far as its addend).
void rowproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb) {
  dst[nb - 1] = radixmuladd(dst + nb, a, nullptr, b[nb - 1], na, 0);
  for (uint32_t i = nb - 1; i-- > 0;) {
    dst[i] = radixmuladd(dst + i + 1, a, dst + i + 1, b[i], na, 0);
  }
}

void product(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
             uint64_t* scratch);

// na >= nb >= KARATSUBACOLUMNS, na < 2 nb.
void karatsuba(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
               uint64_t* scratch) {
  const uint32_t k = na / 2; // below nb
  const uint32_t la = na - k, lb = std::max(k, nb - k);
  const uint32_t n = na + nb, nm = la + lb + 1;
  // 1. Z2 and Z0 in place: dst = Z2 Base^2k + Z0.
  product(dst, a, na - k, b, nb - k, scratch);
  product(dst + n - 2 * k, a + na - k, k, b + nb - k, k, scratch);
  // 2. The middle, A1 B0 + A0 B1 = Z2 + Z0 +- |A1 - A0| |B0 - B1|, in nm limbs.
  uint64_t* middle = scratch;
  uint64_t* da = middle + nm;
  uint64_t* db = da + la;
  uint64_t* m = db + lb;
  uint64_t* deeper = m + la + lb;
  // A square: M = (A1 - A0)^2, subtracted.
  const bool square = a == b && na == nb;
  const int32_t sa = difference(da, a, la, a + na - k, k);
  const int32_t sb = square        ? -sa
                     : k >= nb - k ? difference(db, b + nb - k, k, b, nb - k)
                                   : -difference(db, b, nb - k, b + nb - k, k);
  product(m, da, la, square ? da : db, lb, deeper);
  std::fill(middle, middle + nm, 0);
  addshifted(middle, nm, dst, n - 2 * k, 0);
  addshifted(middle, nm, dst + n - 2 * k, 2 * k, 0);
  if (sa * sb > 0) {
    addshifted(middle, nm, m, la + lb, 0);
  } else {
    subtractshifted(middle, nm, m, la + lb, 0);
  }
  // 3. dst += middle Base^k.
  addshifted(dst, n, middle, nm, k);
}

void product(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
             uint64_t* scratch) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb <= ROWLIMBS) {
    rowproduct(dst, a, na, b, nb);
    return;
  }
  if (nb < KARATSUBACOLUMNS || columnsquare(a, na, b, nb)) {
    columnproduct(dst, a, na, b, nb);
    return;
  }
  if (nb <= COLUMNLEVELLIMIT) {
    column* cols = columnsat(scratch);
    vectorproduct(cols, a, na, b, nb, scratch + COLUMNWORDS * (na + nb - 1));
    splitcolumns(dst, cols, na + nb);
    return;
  }
  if (na < 2 * nb) {
    karatsuba(dst, a, na, b, nb, scratch);
    return;
  }
  // Pieces of nb limbs of a from its least significant end, each product added in.
  const uint32_t n = na + nb;
  std::fill(dst, dst + n, 0);
  uint64_t* piece = scratch;
  uint64_t* deeper = scratch + 2 * nb;
  for (uint32_t done = 0; done < na;) {
    const uint32_t length = std::min(nb, na - done);
    product(piece, a + na - done - length, length, b, nb, deeper);
    addshifted(dst, n, piece, length + nb, done);
    done += length;
  }
}

} // namespace

uint32_t limbproductscratch(uint32_t na, uint32_t nb) {
  // On column vectors (na >= nb): the product's 3 (na + nb - 1) words, then a Karatsuba level
  // takes 4 (la + lm) - 3 <= 4 na + 1 words before the next (of at most na / 2 + 1 limbs), pieces
  // 3 (2 nb - 1) before theirs: 8 na + 9 per level of words below the product's. On limbs a
  // Karatsuba level takes 3 (la + lb) + 1 words, la + lb below 2/3 of its na + nb, the pieces of
  // an unbalanced product 2 nb before theirs.
  return 12 * (na + nb) + 128;
}

void limbproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                 uint64_t* scratch) {
  product(dst, a, na, b, nb, scratch);
  injectproductfault(dst, uint64_t{na} + nb);
  checklimbproduct(dst, a, na, b, nb);
}

bool limbproductpays(uint32_t na, uint32_t nb) {
  const bool doubles = doubleengine::runs();
  return std::min(na, nb) <= (doubles ? SHORTERLIMIT : SHORTERLIMIT64) ||
         std::max(na, nb) <= (doubles ? BALANCEDLIMIT : BALANCEDLIMIT64);
}

// TRANSFORMPRODUCTS: the measured crossovers lie at 32 to 34 products per word.
bool exacttransformpays(uint32_t na, uint32_t nb, uint64_t products, uint64_t length) {
  return std::min(na, nb) >= TRANSFORMSHORTER && length != 0 &&
         products > TRANSFORMPRODUCTS * length && doubleengine::runs();
}

} // namespace vastreal_internal
