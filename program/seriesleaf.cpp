// Binary-splitting leaves as exact integers. Over the terms m = n1 .. n2-1, with P_i = p(n1)
// ... p(n1+i):
//   P = P_(d-1), Q = q(n1) ... q(n2-1), T_0 = a(n1) p(n1), T_i = T_(i-1) q(n1+i) + a(n1+i) P_i,
// which is the sum of a(m) p(n1)...p(m) q(m+1)...q(n2-1). Every factor is a word below Base, so
// each product is a pass of radixmuladd over a few limbs. While the values fit the precision
// nothing is cut, and the result is the same exact integer the products of handles would give.
#include "program/seriesleaf.h"

#include "config/radix.h"
#include "core/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>

namespace {

constexpr uint64_t A = 13591409;
constexpr uint64_t B = 545140134;
constexpr uint64_t C = 10939058860032000; // 640320^3 / 24

// Room for the leaves of every term index below 2^32 in every radix (at most 10 limbs).
constexpr uint32_t CAPACITY = 16;

// A signed integer in radix Base, most significant limb first, right-aligned in limbs: the
// unused limbs in front are zero.
struct smallinteger {
  int32_t sign = 1;
  uint32_t size = 0;
  uint64_t limbs[CAPACITY] = {};
  bool failed = false; // overflow of the capacity, or a factor not below Base

  uint64_t* last(uint32_t n) { return limbs + CAPACITY - n; }
  const uint64_t* last(uint32_t n) const { return limbs + CAPACITY - n; }
};

smallinteger one() {
  smallinteger x;
  x.size = 1;
  x.limbs[CAPACITY - 1] = 1;
  return x;
}

// x = x * f for a word f, 0 < f.
void multiply(smallinteger& x, uint64_t f) {
  if (f >= Base) {
    x.failed = true;
    return;
  }
  const uint64_t carry = radixmuladd(x.last(x.size), x.last(x.size), nullptr, f, x.size, 0);
  if (carry == 0) return;
  if (x.size == CAPACITY) {
    x.failed = true;
    return;
  }
  ++x.size;
  x.last(x.size)[0] = carry;
}

// x = x * f1 * f2 * ..., neighbouring factors joined while their product stays below Base.
void multiply(smallinteger& x, std::initializer_list<uint64_t> factors) {
  uint64_t joined = 1;
  for (uint64_t f : factors) {
    if (static_cast<unsigned __int128>(joined) * f < Base) {
      joined *= f;
    } else {
      multiply(x, joined);
      joined = f;
    }
  }
  multiply(x, joined);
}

// -1, 0, 1 as |x| compares with |y|.
int32_t comparemagnitude(const smallinteger& x, const smallinteger& y) {
  if (x.size != y.size) return x.size < y.size ? -1 : 1;
  const uint64_t* a = x.last(x.size);
  const uint64_t* b = y.last(y.size);
  for (uint32_t i = 0; i < x.size; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// x = x + y.
void add(smallinteger& x, const smallinteger& y) {
  x.failed |= y.failed;
  const uint32_t n = std::max(x.size, y.size);
  if (x.sign == y.sign) {
    const uint64_t carry = radixadd(x.last(n), x.last(n), y.last(n), n, 0);
    x.size = n;
    if (carry == 0) return;
    if (n == CAPACITY) {
      x.failed = true;
      return;
    }
    ++x.size;
    x.last(x.size)[0] = carry;
    return;
  }
  if (comparemagnitude(x, y) >= 0) {
    radixsub(x.last(n), x.last(n), y.last(n), n, 0);
  } else {
    radixsub(x.last(n), y.last(n), x.last(n), n, 0);
    x.sign = y.sign;
  }
  x.size = n;
  while (x.size > 0 && x.last(x.size)[0] == 0) --x.size;
  if (x.size == 0) x.sign = 1;
}

// The term factors of index m (m >= 1 for p and q).
void multiplyp(smallinteger& x, uint64_t m) {
  multiply(x, {6 * m - 1, 2 * m - 1, 6 * m - 5});
}

void multiplyq(smallinteger& x, uint64_t m) {
  multiply(x, {C, m, m, m});
}

// x = x * a(m).
void multiplya(smallinteger& x, uint64_t m) {
  multiply(x, A + B * m);
  if (m % 2 == 1) x.sign = -x.sign;
}

// The handle of x (not zero) at precision prec limbs, without its trailing zero limbs.
vastreal handleof(const smallinteger& x, uint32_t prec) {
  const uint64_t* v = x.last(x.size);
  uint32_t n = x.size;
  while (v[n - 1] == 0) --n;
  uint64_t* words = wordalloc(n);
  copywords(words, v, n);
  return vastreal(
      new vrstruct(n, words, AUTOMATIC, false, x.sign, static_cast<int32_t>(x.size), prec));
}

} // namespace

bool seriesleaf(uint32_t n1, uint32_t n2, uint32_t prec, vastreal& t, vastreal& q, vastreal* p) {
  smallinteger pp = one(), qq = one(), tt;
  for (uint64_t m = n1; m < n2; ++m) {
    // P_i, Q, then T_i = T_(i-1) q(m) + a(m) P_i.
    if (m > 0) multiplyp(pp, m);
    if (m > 0) multiplyq(qq, m);
    smallinteger term = pp;
    multiplya(term, m);
    if (m == n1) {
      tt = term;
    } else {
      multiplyq(tt, m);
      add(tt, term);
    }
  }
  // Every product or partial sum of the terms is at most (n2 - n1) max|a| P Q, which needs at
  // most two limbs more than P and Q together.
  if (pp.failed || qq.failed || tt.failed || tt.size == 0 || pp.size + qq.size + 2 > prec)
    return false;
  t = handleof(tt, prec);
  q = handleof(qq, prec);
  if (p) *p = handleof(pp, prec);
  return true;
}
