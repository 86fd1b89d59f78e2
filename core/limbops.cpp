// Multiplication and division of a record by a one-limb record. The long operand streams
// through in chunks of at most Blocksize limbs: from the end for the product (carries flow
// towards the front), from the front for the quotient (the remainder flows towards the end).
// The provisional result is built in memory up to Maxblocksize limbs and normalised at the end.
#include "core/multiply.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/blockrange.h"
#include "core/finishproduct.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace vastreal_internal {

namespace {

int32_t provisionallocation(uint32_t n) {
  return n > Maxblocksize ? DISK : MEMORY;
}

int32_t locationbysize(uint32_t n) {
  return n > Memorytreshold ? DISK : MEMORY;
}

uint64_t onlylimb(vrstruct* b) {
  const uint64_t w = b->fetchblock(0, 1)[0];
  b->dropblock();
  return w;
}

// What terminatinglength needs to know about each prime factor f of the radix, for the Base it
// was made for: f's inverse modulo 2^64 and floor((2^64 - 1) / f) for the exact-division test
// of odd factors (x is a multiple of f iff x f^-1 mod 2^64 <= that bound, and then it is x / f),
// and f's exponent in Base.
struct radixfactors {
  uint64_t base = 0;
  uint64_t inverse[16] = {}, bound[16] = {};
  uint32_t exponent[16] = {};
};

const radixfactors& factorsof() {
  thread_local radixfactors c;
  if (c.base != Base) {
    static_assert(sizeof(c.inverse) / sizeof(c.inverse[0]) == sizeof(Basefactors) / sizeof(Basefactors[0]));
    // Set-up once per Base, so plain divisions.
    for (int32_t i = 0; i < NBasefactors; ++i) {
      const uint64_t f = Basefactors[i];
      uint32_t e = 0;
      for (uint64_t b = Basedigit; b % f == 0; b /= f) ++e;
      c.exponent[i] = e * static_cast<uint32_t>(Basedigits);
      // Newton's iteration for the inverse of an odd f doubles its correct low bits from 3.
      uint64_t x = f;
      for (int step = 0; step < 5; ++step) x *= 2 - f * x;
      c.inverse[i] = x;
      c.bound[i] = ~uint64_t{0} / f;
    }
    c.base = Base;
  }
  return c;
}

} // namespace

uint32_t terminatinglength(uint64_t d) {
  // d divides Base^k iff each prime power f^e of d has e <= k times f's exponent in Base.
  const radixfactors& c = factorsof();
  uint64_t rest = d;
  uint32_t k = 1;
  for (int32_t i = 0; i < NBasefactors; ++i) {
    uint32_t e = 0;
    if (Basefactors[i] == 2) {
      e = static_cast<uint32_t>(std::countr_zero(rest));
      rest >>= e;
    } else {
      for (uint64_t q = rest * c.inverse[i]; q <= c.bound[i]; q = rest * c.inverse[i]) {
        rest = q;
        ++e;
      }
    }
    k = std::max(k, (e + c.exponent[i] - 1) / c.exponent[i]);
  }
  return rest == 1 ? k : 0;
}

namespace {

// The remainder left after dividing a[from, to) by d, starting from remainder r.
uint64_t remainderof(vrstruct* a, uint32_t from, uint32_t to, uint64_t d, uint64_t r) {
  if (from >= to) return r;
  uint64_t* discard = wordalloc(std::min(to - from, Blocksize));
  for (uint32_t k = from; k < to;) {
    const uint32_t n = std::min(to - k, Blocksize);
    r = radixdiv(discard, a->fetchblock(k, n), d, n, r);
    a->dropblock();
    k += n;
  }
  wordfree(discard);
  return r;
}

} // namespace

vrstruct* multiplylimb(vrstruct* a, vrstruct* b) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  if (a->sign == 0 || b->sign == 0) return zerorecord();
  vrassert(b->size == 1, SOURCE_VRSTRUCT, "b->size == 1");

  // 1. Only the limbs of a within the result precision take part.
  const uint64_t w = onlylimb(b);
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t g = std::min(a->size, p);
  vrstruct* r = new vrstruct(g, nullptr, provisionallocation(g), false, a->sign * b->sign,
                             int64_t{a->exp} + b->exp - 1, p);

  // 2. result = a * w, from the last chunk to the first with the carry chained between them.
  uint64_t carry = 0;
  if (w == 1) {
    copyblocks(r, 0, a, 0, g);
  } else {
    for (uint32_t end = g; end > 0;) {
      const uint32_t n = std::min(end, Blocksize);
      end -= n;
      const uint64_t* x = a->fetchblock(end, n);
      carry = radixmuladd(r->prepareblock(end, n), x, nullptr, w, n, carry);
      a->dropblock();
      r->storeblock();
    }
  }

  // 3. Trailing zeros, the carry as a new leading limb, final location.
  return finishproduct(r, g, carry);
}

vrstruct* dividelimb(vrstruct* a, vrstruct* b) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  vrassert(b->sign != 0, SOURCE_VRSTRUCT, "b->sign");
  if (a->sign == 0) return zerorecord();
  vrassert(b->size == 1, SOURCE_VRSTRUCT, "b->size == 1");

  const uint64_t d = onlylimb(b);
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t n = std::min(a->size, p);
  const int32_t sign = a->sign * b->sign;
  int64_t exp = int64_t{a->exp} - b->exp + 1;

  // 1. Division by 1: a's first n limbs without their trailing zeros.
  if (d == 1) {
    const uint32_t t = n - trailingzeros(a, n);
    vrstruct* r = new vrstruct(*a, t, locationbysize(t), t);
    r->sign = sign;
    r->exp = exponentinrange(exp);
    r->prec = p;
    return r;
  }

  // 2. A first limb below d gives a zero first quotient limb: start the division with that limb
  // as the remainder, one limb lower.
  uint64_t remainder = a->fetchblock(0, 1)[0];
  a->dropblock();
  uint32_t skip = 1;
  if (remainder < d) {
    --exp;
  } else {
    remainder = 0;
    skip = 0;
  }

  // 3. The quotient length. It terminates within n + k limbs when d divides Base^k; otherwise
  // it is cut at the precision. Two exact operands have no precision to cut at: their quotient
  // is exact when the remainder left by the dividend divides out within the radix, and refused
  // otherwise.
  const uint32_t k = terminatinglength(d);
  uint32_t length;
  if (k != 0) {
    length = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{n} + k, p));
  } else if (p != EXACT) {
    length = p;
  } else {
    const uint64_t r = remainderof(a, skip, n, d, remainder);
    const uint32_t tail = r == 0 ? 0 : terminatinglength(d / std::gcd(r, d));
    vrassert(r == 0 || tail != 0, SOURCE_VRSTRUCT, "a->prec != EXACT || b->prec != EXACT");
    length = n - skip + tail;
  }

  vrstruct* q = new vrstruct(length, nullptr, provisionallocation(length), false, sign, exp, p);

  // 4. Quotient limbs from the dividend: q[0, n - skip) from a[skip, n).
  const uint32_t fromdividend = n - skip;
  for (uint32_t pos = 0; pos < fromdividend;) {
    const uint32_t m = std::min(fromdividend - pos, Blocksize);
    const uint64_t* x = a->fetchblock(skip + pos, m);
    remainder = radixdiv(q->prepareblock(pos, m), x, d, m, remainder);
    a->dropblock();
    q->storeblock();
    pos += m;
  }

  // 5. Further limbs from the remainder alone.
  for (uint32_t pos = fromdividend; pos < length;) {
    const uint32_t m = std::min(length - pos, Maxblocksize);
    remainder = radixdiv(q->prepareblock(pos, m), nullptr, d, m, remainder);
    q->storeblock();
    pos += m;
  }

  // 6. Normalise.
  q->changelocation(AUTOMATIC, length - trailingzeros(q, length));
  return q;
}

} // namespace vastreal_internal
