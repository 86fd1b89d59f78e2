// Binary splitting of short ranges of the Chudnovsky series in exact integers: limb arrays with a
// sign and a count of zero limbs below them, multiplied by limbproduct, the ranges split as
// seriessplit splits them.
// While the values fit the precision nothing is cut, and every result is the exact integer that
// the products of handles give.
//
// Leaves: over the terms m = n1 .. n2-1 (at most LEAFTERMS), with P_i = p(n1) ... p(n1+i),
//   P = P_(d-1), Q = q(n1) ... q(n2-1), T_0 = a(n1) p(n1), T_i = T_(i-1) q(n1+i) + a(n1+i) P_i,
// which is the sum of a(m) p(n1)...p(m) q(m+1)...q(n2-1). Every factor is a word below Base, so
// each product is a pass of radixmuladd over a few limbs.
#include "number/exactsplit.h"

#include "config/radix.h"
#include "config/settings.h"
#include "core/limbproduct.h"
#include "core/vrstruct.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t A = SERIESA;
constexpr uint64_t B = SERIESB;
constexpr uint64_t C = SERIESC;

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

// ---- Exact integers of any length.

// sign * v * Base^zeros; v most significant limb first, without zero limbs at either end (zero:
// v empty).
struct exactinteger {
  int32_t sign = 1;
  std::vector<uint64_t> v;
  uint32_t zeros = 0;
};

// Drops the zero limbs at both ends of v (those at the end go to zeros).
void normalise(exactinteger& x) {
  size_t first = 0;
  while (first < x.v.size() && x.v[first] == 0) ++first;
  size_t last = x.v.size();
  while (last > first && x.v[last - 1] == 0) --last;
  if (first == last) {
    x = exactinteger();
    return;
  }
  x.zeros += static_cast<uint32_t>(x.v.size() - last);
  x.v.erase(x.v.begin() + static_cast<std::ptrdiff_t>(last), x.v.end());
  x.v.erase(x.v.begin(), x.v.begin() + static_cast<std::ptrdiff_t>(first));
}

exactinteger exactof(const smallinteger& x) {
  exactinteger e;
  e.sign = x.sign;
  e.v.assign(x.last(x.size), x.last(x.size) + x.size);
  normalise(e);
  return e;
}

exactinteger multiply(const exactinteger& x, const exactinteger& y,
                      std::vector<uint64_t>& scratch) {
  exactinteger z;
  if (x.v.empty() || y.v.empty()) return z;
  const auto nx = static_cast<uint32_t>(x.v.size()), ny = static_cast<uint32_t>(y.v.size());
  z.sign = x.sign * y.sign;
  z.zeros = x.zeros + y.zeros;
  z.v.resize(size_t{nx} + ny);
  scratch.resize(std::max<size_t>(scratch.size(), limbproductscratch(nx, ny)));
  limbproduct(z.v.data(), x.v.data(), nx, y.v.data(), ny, scratch.data());
  normalise(z);
  return z;
}

// The limbs of |x| down to Base^shift (shift <= x.zeros), right-aligned in n limbs of out.
void placed(const exactinteger& x, uint32_t shift, uint64_t* out, uint32_t n) {
  const uint32_t length = static_cast<uint32_t>(x.v.size()) + x.zeros - shift;
  std::fill(out, out + n, 0);
  std::copy(x.v.begin(), x.v.end(), out + n - length);
}

exactinteger add(const exactinteger& x, const exactinteger& y) {
  if (x.v.empty()) return y;
  if (y.v.empty()) return x;
  const uint32_t shift = std::min(x.zeros, y.zeros);
  const uint32_t lx = static_cast<uint32_t>(x.v.size()) + x.zeros - shift;
  const uint32_t ly = static_cast<uint32_t>(y.v.size()) + y.zeros - shift;
  const uint32_t n = std::max(lx, ly) + 1;
  std::vector<uint64_t> a(n), b(n);
  placed(x, shift, a.data(), n);
  placed(y, shift, b.data(), n);
  exactinteger z;
  z.zeros = shift;
  z.v.resize(n);
  if (x.sign == y.sign) {
    radixadd(z.v.data(), a.data(), b.data(), n, 0);
    z.sign = x.sign;
  } else {
    // The larger magnitude: the longer, or the first differing limb.
    const bool xlarger =
        lx != ly ? lx > ly : !std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    radixsub(z.v.data(), xlarger ? a.data() : b.data(), xlarger ? b.data() : a.data(), n, 0);
    z.sign = xlarger ? x.sign : y.sign;
  }
  normalise(z);
  return z;
}

// The handle of x (not zero) at precision prec limbs.
vastreal handleof(const exactinteger& x, uint32_t prec) {
  const auto n = static_cast<uint32_t>(x.v.size());
  uint64_t* words = wordalloc(n);
  copywords(words, x.v.data(), n);
  return vastreal(
      new vrstruct(n, words, AUTOMATIC, false, x.sign, static_cast<int32_t>(n + x.zeros), prec));
}

// ---- The splitting.

struct series {
  exactinteger t, q, p;
};

void leaf(uint32_t n1, uint32_t n2, series& s) {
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
  s.t = exactof(tt);
  s.q = exactof(qq);
  s.p = exactof(pp);
}

struct context {
  std::vector<uint64_t> scratch;
  seriesprogress progress;
};

// seriessplit's recursion and work counts, in exact integers.
void split(uint32_t n1, uint32_t n2, bool wantp, series& s, context& c) {
  if (n2 - n1 <= LEAFTERMS) {
    leaf(n1, n2, s);
    c.progress(LEAFUNITS[n2 - n1]);
    return;
  }
  const uint32_t mid = static_cast<uint32_t>((uint64_t{n1} + n2) / 2);
  series left, right;
  split(n1, mid, true, left, c);
  split(mid, n2, wantp, right, c);
  s.t = add(multiply(right.q, left.t, c.scratch), multiply(left.p, right.t, c.scratch));
  s.q = multiply(left.q, right.q, c.scratch);
  if (wantp) s.p = multiply(left.p, right.p, c.scratch);
  c.progress(n2 - n1);
}

// Whether every value of the range fits prec limbs, with a margin: P and Q
// bounded by the products of 72 m^3 and C m^3 (all factors below Base, all smallinteger leaves
// within their capacity).
bool fits(uint32_t n1, uint32_t n2, uint32_t prec) {
  if (A + B * uint64_t{n2} >= Base) return false;
  const double perlimb = std::log(static_cast<double>(Base));
  double logp = 0, logq = 0;
  for (uint64_t m = std::max<uint32_t>(n1, 1); m < n2; ++m) {
    const double cube = 3 * std::log(static_cast<double>(m));
    logp += std::log(72.0) + cube;
    logq += std::log(static_cast<double>(C)) + cube;
  }
  // Limbs of P, of Q, and two more for the terms of T, one for the rounding of each estimate;
  // every array, limbproduct's scratch included, within Memorytreshold.
  const double limbs = logp / perlimb + logq / perlimb + 6;
  return limbs <= prec && limbproductscratch(static_cast<uint32_t>(limbs),
                                             static_cast<uint32_t>(limbs)) <= Memorytreshold;
}

} // namespace

bool vastreal_internal::exactsplit(uint32_t n1, uint32_t n2, uint32_t prec, vastreal& t, vastreal& q, vastreal* p,
                seriesprogress progress) {
  if (!fits(n1, n2, prec)) return false;
  context c{{}, progress};
  series s;
  split(n1, n2, p != nullptr, s, c);
  t = handleof(s.t, prec);
  q = handleof(s.q, prec);
  if (p) *p = handleof(s.p, prec);
  return true;
}
