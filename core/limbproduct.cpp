// Exact products of limb arrays. Arrays are most significant limb first; a value of n limbs v has
// the value sum v[i] Base^(n - 1 - i).
//
// Column sums: column k (counted from the least significant end) is the sum of the a[i] b[j]
// with i + j = k, at most min(na, nb) (Base - 1)^2, accumulated in three words and split into
// three digits of radix Base by divisions through a reciprocal; the carry is then a radix
// addition of three digit rows, as in the recombination of the transforms.
//
// Karatsuba: with A = A1 Base^k + A0 and B = B1 Base^k + B0 (k limbs in A0, B0),
//   A B = Z2 Base^2k + (Z2 + Z0 + (A1 - A0)(B0 - B1)) Base^k + Z0,  Z2 = A1 B1, Z0 = A0 B0,
// three half products instead of four. Operands of very different lengths are cut into pieces
// of the shorter one's length.
#include "core/limbproduct.h"

#include "config/radix.h"
#include "core/columnproduct.h"
#include "core/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>

namespace {

// The lengths up to which limbproduct costs less than a product by transforms (see
// limbproductpays).
constexpr uint32_t BALANCEDLIMIT = 450, SHORTERLIMIT = 128;

// Below this many limbs in the shorter operand, column sums; from it on, Karatsuba.
constexpr uint32_t KARATSUBALIMBS = 64;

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

void product(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
             uint64_t* scratch);

// na >= nb >= KARATSUBALIMBS, na < 2 nb.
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
  const int32_t sa = difference(da, a, la, a + na - k, k);
  const int32_t sb = k >= nb - k ? difference(db, b + nb - k, k, b, nb - k)
                                 : -difference(db, b, nb - k, b + nb - k, k);
  product(m, da, la, db, lb, deeper);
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
  if (nb < KARATSUBALIMBS) {
    columnproduct(dst, a, na, b, nb);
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
  // A Karatsuba level takes about 3 (la + lb) words, la + lb at most 2/3 of its na + nb, before
  // the next level; the pieces of an unbalanced product 2 nb before theirs.
  return 9 * (na + nb) + 64;
}

void limbproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                 uint64_t* scratch) {
  product(dst, a, na, b, nb, scratch);
}

bool limbproductpays(uint32_t na, uint32_t nb) {
  return std::min(na, nb) <= SHORTERLIMIT || std::max(na, nb) <= BALANCEDLIMIT;
}
