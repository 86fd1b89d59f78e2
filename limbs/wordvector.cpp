// The innermost loops on arrays of 64-bit words: the binary family (least significant word
// first) and the radix family (limbs below Base, most significant first).
// Every loop reads the words of an index before it writes that index, so a destination may be
// the same array as a source. Divisions go through divstep with a reciprocal prepared once per
// call; Base = 2^63 (radix 2 and 8) uses shifts and masks instead, and so does halving.
//
// Radix addition works in offset form: with off = 2^64 - Base, (a + off) + b + carry carries out
// of 64 bits exactly when a + b + carry >= Base, so the radix carry is the binary carry, and a
// limb that did not carry gets off taken back. On x86-64 that runs as an add-with-carry chain in
// assembly; the portable loops do the limbs left over (and everything on other processors), so
// both are exercised on every machine.
#include "limbs/wordvector.h"

#include "config/radix.h"
#include "limbs/divstep.h"

namespace vastreal_internal {

namespace {

constexpr uint64_t BASE2POW63 = uint64_t{1} << 63;
constexpr uint64_t LOW63 = BASE2POW63 - 1;
// The assembly loops take the leading limbs, a multiple of this many (the addition loops do four
// per step); the portable loops do the rest, the least significant, first.
constexpr uint32_t GROUP = 4;

inline uint64_t hi(uint128 t) {
  return static_cast<uint64_t>(t >> 64);
}
inline uint64_t lo(uint128 t) {
  return static_cast<uint64_t>(t);
}

// The prepared divisor for d, kept from the previous call with the same d (repeated division
// by one small divisor, as in digit extraction, then costs no reciprocal).
const divisor& divisorof(uint64_t d) {
  thread_local divisor last;
  if (last.value != d) last = makedivisor(d);
  return last;
}

// What the radix routines need to know about Base; recomputed when selectbase changed it.
struct baseconstants {
  divisor base;
  // Whether the one-correction product split of radixmuladd holds for this Base (see there).
  bool productsplit = false;
};

const baseconstants& baseinfo() {
  thread_local baseconstants info;
  if (info.base.value != Base) {
    info.base = makedivisor(Base);
    // The split leaves a remainder below Base + (Base - 1)^2 / 2^64, which must fit a word.
    const uint128 bound =
        static_cast<uint128>(Base) + (static_cast<uint128>(Base - 1) * (Base - 1) >> 64) + 1;
    info.productsplit = Base != BASE2POW63 && bound < (static_cast<uint128>(1) << 64);
  }
  return info;
}

// ---- Radix addition and subtraction, limbs [0, n) from n-1 down.

uint64_t addportable(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n,
                     uint64_t carry, uint64_t base) {
  // a + b + carry may exceed 2^64: compare a + carry (at most Base) with Base - b instead.
  for (uint32_t i = n; i-- > 0;) {
    const uint64_t x = a[i] + carry, y = b[i];
    carry = x >= base - y;
    dst[i] = x + y - (base & (0 - carry));
  }
  return carry;
}

template <bool MINUEND>
uint64_t subportable(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n,
                     uint64_t borrow, uint64_t base) {
  for (uint32_t i = n; i-- > 0;) {
    const uint64_t t = MINUEND ? a[i] : 0, s = b[i] + borrow;
    borrow = t < s;
    dst[i] = t - s + (base & (0 - borrow));
  }
  return borrow;
}

#if defined(__x86_64__) && defined(__GNUC__)
constexpr bool ASSEMBLY = true;

// n a positive multiple of GROUP; carry 0 or 1. Per limb, from the last: s = a + off + b + CF
// (adc: the carry out is the radix carry); a limb that did not carry out gets Base added back
// (off taken back) by a conditional move, which leaves CF alone, as do lea and dec.
uint64_t addassembly(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t n,
                     uint64_t carry, uint64_t base) {
  const uint64_t off = 0 - base;
  uint64_t groups = n / GROUP, s0, s1, t0, t1;
  asm("neg %[c]\n\t" // CF = carry
      "1:\n\t"
      "mov -8(%[a],%[n],8), %[s0]\n\t"
      "lea (%[s0],%[off]), %[s0]\n\t"
      "adc -8(%[b],%[n],8), %[s0]\n\t"
      "lea (%[s0],%[base]), %[t0]\n\t"
      "cmovnc %[t0], %[s0]\n\t"
      "mov %[s0], -8(%[d],%[n],8)\n\t"
      "mov -16(%[a],%[n],8), %[s1]\n\t"
      "lea (%[s1],%[off]), %[s1]\n\t"
      "adc -16(%[b],%[n],8), %[s1]\n\t"
      "lea (%[s1],%[base]), %[t1]\n\t"
      "cmovnc %[t1], %[s1]\n\t"
      "mov %[s1], -16(%[d],%[n],8)\n\t"
      "mov -24(%[a],%[n],8), %[s0]\n\t"
      "lea (%[s0],%[off]), %[s0]\n\t"
      "adc -24(%[b],%[n],8), %[s0]\n\t"
      "lea (%[s0],%[base]), %[t0]\n\t"
      "cmovnc %[t0], %[s0]\n\t"
      "mov %[s0], -24(%[d],%[n],8)\n\t"
      "mov -32(%[a],%[n],8), %[s1]\n\t"
      "lea (%[s1],%[off]), %[s1]\n\t"
      "adc -32(%[b],%[n],8), %[s1]\n\t"
      "lea (%[s1],%[base]), %[t1]\n\t"
      "cmovnc %[t1], %[s1]\n\t"
      "mov %[s1], -32(%[d],%[n],8)\n\t"
      "lea -4(%[n]), %[n]\n\t"
      "dec %[g]\n\t"
      "jnz 1b\n\t"
      "mov $0, %k[c]\n\t"
      "setc %b[c]\n\t"
      : [s0] "=&r"(s0), [s1] "=&r"(s1), [t0] "=&r"(t0), [t1] "=&r"(t1), [n] "+r"(n),
        [g] "+r"(groups), [c] "+r"(carry)
      : [a] "r"(a), [b] "r"(b), [d] "r"(dst), [off] "r"(off), [base] "r"(base)
      : "cc", "memory");
  return carry;
}

// n a positive multiple of GROUP; borrow 0 or 1; a null stands for zeros. Per limb: s = a - b -
// CF (sbb: a binary borrow is the radix borrow, as a, b < Base); a limb that borrowed gets Base
// added back.
uint64_t subassembly(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t n,
                     uint64_t borrow, uint64_t base) {
  uint64_t groups = n / GROUP, s0, s1, t0, t1;
  if (a)
    asm("neg %[c]\n\t"
        "1:\n\t"
        "mov -8(%[a],%[n],8), %[s0]\n\t"
        "sbb -8(%[b],%[n],8), %[s0]\n\t"
        "lea (%[s0],%[base]), %[t0]\n\t"
        "cmovc %[t0], %[s0]\n\t"
        "mov %[s0], -8(%[d],%[n],8)\n\t"
        "mov -16(%[a],%[n],8), %[s1]\n\t"
        "sbb -16(%[b],%[n],8), %[s1]\n\t"
        "lea (%[s1],%[base]), %[t1]\n\t"
        "cmovc %[t1], %[s1]\n\t"
        "mov %[s1], -16(%[d],%[n],8)\n\t"
        "mov -24(%[a],%[n],8), %[s0]\n\t"
        "sbb -24(%[b],%[n],8), %[s0]\n\t"
        "lea (%[s0],%[base]), %[t0]\n\t"
        "cmovc %[t0], %[s0]\n\t"
        "mov %[s0], -24(%[d],%[n],8)\n\t"
        "mov -32(%[a],%[n],8), %[s1]\n\t"
        "sbb -32(%[b],%[n],8), %[s1]\n\t"
        "lea (%[s1],%[base]), %[t1]\n\t"
        "cmovc %[t1], %[s1]\n\t"
        "mov %[s1], -32(%[d],%[n],8)\n\t"
        "lea -4(%[n]), %[n]\n\t"
        "dec %[g]\n\t"
        "jnz 1b\n\t"
        "mov $0, %k[c]\n\t"
        "setc %b[c]\n\t"
        : [s0] "=&r"(s0), [s1] "=&r"(s1), [t0] "=&r"(t0), [t1] "=&r"(t1), [n] "+r"(n),
          [g] "+r"(groups), [c] "+r"(borrow)
        : [a] "r"(a), [b] "r"(b), [d] "r"(dst), [base] "r"(base)
        : "cc", "memory");
  else
    asm("neg %[c]\n\t"
        "1:\n\t"
        "mov $0, %[s0]\n\t" // mov, unlike xor, leaves CF alone
        "sbb -8(%[b],%[n],8), %[s0]\n\t"
        "lea (%[s0],%[base]), %[t0]\n\t"
        "cmovc %[t0], %[s0]\n\t"
        "mov %[s0], -8(%[d],%[n],8)\n\t"
        "mov $0, %[s1]\n\t"
        "sbb -16(%[b],%[n],8), %[s1]\n\t"
        "lea (%[s1],%[base]), %[t1]\n\t"
        "cmovc %[t1], %[s1]\n\t"
        "mov %[s1], -16(%[d],%[n],8)\n\t"
        "mov $0, %[s0]\n\t"
        "sbb -24(%[b],%[n],8), %[s0]\n\t"
        "lea (%[s0],%[base]), %[t0]\n\t"
        "cmovc %[t0], %[s0]\n\t"
        "mov %[s0], -24(%[d],%[n],8)\n\t"
        "mov $0, %[s1]\n\t"
        "sbb -32(%[b],%[n],8), %[s1]\n\t"
        "lea (%[s1],%[base]), %[t1]\n\t"
        "cmovc %[t1], %[s1]\n\t"
        "mov %[s1], -32(%[d],%[n],8)\n\t"
        "lea -4(%[n]), %[n]\n\t"
        "dec %[g]\n\t"
        "jnz 1b\n\t"
        "mov $0, %k[c]\n\t"
        "setc %b[c]\n\t"
        : [s0] "=&r"(s0), [s1] "=&r"(s1), [t0] "=&r"(t0), [t1] "=&r"(t1), [n] "+r"(n),
          [g] "+r"(groups), [c] "+r"(borrow)
        : [b] "r"(b), [d] "r"(dst), [base] "r"(base)
        : "cc", "memory");
  return borrow;
}
#else
constexpr bool ASSEMBLY = false;
uint64_t addassembly(uint64_t*, const uint64_t*, const uint64_t*, uint64_t, uint64_t c, uint64_t) {
  return c;
}
uint64_t subassembly(uint64_t*, const uint64_t*, const uint64_t*, uint64_t, uint64_t c, uint64_t) {
  return c;
}
#endif

// The number of leading limbs that go to the assembly loops; the others (the least significant
// ones) are done first by the portable loops.
inline uint32_t assemblylimbs(uint32_t n) {
  return ASSEMBLY ? n - n % GROUP : 0;
}

// ---- radixmuladd.
//
// Product split: with mq = floor(m * 2^64 / Base), q = floor(x * mq / 2^64) is floor(x * m /
// Base) or one less, and r = x * m - q * Base (computed modulo 2^64) lies below Base + (Base -
// 1)^2 / 2^64; where that bound fits a word (every Base but those of radix 3, 9, 19, 23 and 30)
// one conditional subtraction finishes the split. The carry c < Base then joins the
// remainder in offset form as in the addition, and the next carry is q plus that carry bit.

template <bool ADDEND>
uint64_t splitportable(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint64_t mq,
                       uint32_t from, uint32_t to, uint64_t c, uint64_t base) {
  const uint64_t off = 0 - base;
  for (uint32_t i = to; i-- > from;) {
    const uint64_t x = a[i];
    uint64_t q = hi(static_cast<uint128>(x) * mq);
    uint64_t r = x * m - q * base;
    const uint64_t over = r >= base;
    r -= base & (0 - over);
    q += over;
    if (ADDEND) {
      const uint64_t y = b[i];
      const uint64_t w = r >= base - y;
      r = r + y - (base & (0 - w));
      q += w;
    }
    uint64_t s;
    const uint64_t w = __builtin_add_overflow(r, c + off, &s);
    dst[i] = s + (base & (w - 1));
    c = q + w;
  }
  return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Limbs [0, n) from n-1 down, n > 0: the split of x = a[i] (q in rdx then [q], the remainder in
// [x], corrected once), then with an addend b[i] and the carry joined in offset form, each
// carry bit going to q, which becomes the next carry.
uint64_t splitassembly(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint64_t mq,
                       uint64_t n, uint64_t c, uint64_t base) {
  const uint64_t off = 0 - base;
  uint64_t x, q, t;
  if (b)
    asm("1:\n\t"
        "mov -8(%[a],%[i],8), %%rax\n\t"
        "mov %%rax, %[x]\n\t"
        "mulq %[mq]\n\t"
        "imul %[m], %[x]\n\t"
        "mov %%rdx, %[q]\n\t"
        "imul %[base], %%rdx\n\t"
        "sub %%rdx, %[x]\n\t" // x * m - q * Base, below 2 Base
        "lea (%[x],%[off]), %[t]\n\t"
        "cmp %[base], %[x]\n\t"
        "cmovnc %[t], %[x]\n\t"
        "sbb $-1, %[q]\n\t"
        "lea (%[x],%[off]), %[x]\n\t"
        "add -8(%[b],%[i],8), %[x]\n\t"
        "lea (%[x],%[base]), %[t]\n\t"
        "cmovnc %[t], %[x]\n\t"
        "adc $0, %[q]\n\t"
        "lea (%[x],%[off]), %[x]\n\t"
        "add %[c], %[x]\n\t"
        "lea (%[x],%[base]), %[t]\n\t"
        "cmovnc %[t], %[x]\n\t"
        "adc $0, %[q]\n\t"
        "mov %[q], %[c]\n\t"
        "mov %[x], -8(%[d],%[i],8)\n\t"
        "sub $1, %[i]\n\t"
        "jnz 1b\n\t"
        : [x] "=&r"(x), [q] "=&r"(q), [t] "=&r"(t), [i] "+r"(n), [c] "+r"(c)
        : [a] "r"(a), [b] "r"(b), [d] "r"(dst), [mq] "rm"(mq), [m] "rm"(m), [base] "r"(base),
          [off] "r"(off)
        : "rax", "rdx", "cc", "memory");
  else
    asm("1:\n\t"
        "mov -8(%[a],%[i],8), %%rax\n\t"
        "mov %%rax, %[x]\n\t"
        "mulq %[mq]\n\t"
        "imul %[m], %[x]\n\t"
        "mov %%rdx, %[q]\n\t"
        "imul %[base], %%rdx\n\t"
        "sub %%rdx, %[x]\n\t"
        "lea (%[x],%[off]), %[t]\n\t"
        "cmp %[base], %[x]\n\t"
        "cmovnc %[t], %[x]\n\t"
        "sbb $-1, %[q]\n\t"
        "lea (%[x],%[off]), %[x]\n\t"
        "add %[c], %[x]\n\t"
        "lea (%[x],%[base]), %[t]\n\t"
        "cmovnc %[t], %[x]\n\t"
        "adc $0, %[q]\n\t"
        "mov %[q], %[c]\n\t"
        "mov %[x], -8(%[d],%[i],8)\n\t"
        "sub $1, %[i]\n\t"
        "jnz 1b\n\t"
        : [x] "=&r"(x), [q] "=&r"(q), [t] "=&r"(t), [i] "+r"(n), [c] "+r"(c)
        : [a] "r"(a), [d] "r"(dst), [mq] "rm"(mq), [m] "rm"(m), [base] "r"(base), [off] "r"(off)
        : "rax", "rdx", "cc", "memory");
  return c;
}
#else
uint64_t splitassembly(uint64_t*, const uint64_t*, const uint64_t*, uint64_t, uint64_t, uint64_t,
                       uint64_t c, uint64_t) {
  return c;
}
#endif

// For the other Bases: the same with the exact two-word division by the normalised Base. The
// product is formed already shifted by multiplying with m << shift (m, b[i] < Base, so the
// shifted words fit).
template <bool ADDEND>
uint64_t reciprocalloop(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint32_t n,
                        uint64_t c, const divisor& dv) {
  const uint64_t base = dv.value, normal = dv.normal, inverse = dv.inverse, off = 0 - base;
  const int32_t shift = dv.shift;
  const uint64_t ms = m << shift;
  for (uint32_t i = n; i-- > 0;) {
    uint128 p = static_cast<uint128>(a[i]) * ms;
    if (ADDEND) p += b[i] << shift;
    uint64_t r;
    const uint64_t q = divstepnormal(hi(p), lo(p), normal, inverse, r);
    r >>= shift;
    uint64_t s;
    const uint64_t w = __builtin_add_overflow(r, c + off, &s);
    dst[i] = s + (base & (w - 1));
    c = q + w;
  }
  return c;
}

// Base = 2^63: the low 63 bits and the rest; the carry (below 2^63) joins the low part.
template <bool ADDEND>
uint64_t shiftloop(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint32_t n,
                   uint64_t c) {
  for (uint32_t i = n; i-- > 0;) {
    uint128 p = static_cast<uint128>(a[i]) * m;
    if (ADDEND) p += b[i];
    const uint64_t x = (lo(p) & LOW63) + c;
    dst[i] = x & LOW63;
    c = static_cast<uint64_t>(p >> 63) + (x >> 63);
  }
  return c;
}

} // namespace

uint64_t binadd(uint64_t* dst, const uint64_t* src, uint32_t n, uint32_t m) {
  bool carry = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t s;
    const bool c1 = __builtin_add_overflow(dst[i], src[i], &s);
    const bool c2 = __builtin_add_overflow(s, uint64_t{carry}, &dst[i]);
    carry = c1 | c2;
  }
  for (uint32_t i = n; carry && i < n + m; ++i) carry = ++dst[i] == 0;
  return carry;
}

uint64_t binsub(uint64_t* dst, const uint64_t* src, uint32_t n, uint32_t m) {
  bool borrow = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t s;
    const bool b1 = __builtin_sub_overflow(dst[i], src[i], &s);
    const bool b2 = __builtin_sub_overflow(s, uint64_t{borrow}, &dst[i]);
    borrow = b1 | b2;
  }
  for (uint32_t i = n; borrow && i < n + m; ++i) borrow = dst[i]-- == 0;
  return borrow;
}

uint64_t binmul(uint64_t* dst, const uint64_t* src, uint64_t b, uint32_t n) {
  uint64_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint128 t = static_cast<uint128>(src[i]) * b + carry;
    dst[i] = lo(t);
    carry = hi(t);
  }
  return carry;
}

uint64_t bindiv(uint64_t* dst, const uint64_t* src, uint64_t d, uint32_t n) {
  if (n == 0) return 0;
  const divisor& dv = divisorof(d);
  const uint64_t normal = dv.normal, inverse = dv.inverse;
  const int32_t shift = dv.shift;
  uint32_t i = n;
  uint64_t r = 0;
  // A top word below d gives a zero quotient word and becomes the remainder.
  if (src[n - 1] < d) {
    r = src[n - 1];
    dst[n - 1] = 0;
    --i;
  }
  // The loop divides (r * 2^64 + word) << shift by the normalised divisor, keeping the
  // remainder shifted; its low shift bits are zero, so the incoming bits can be or-ed in.
  r <<= shift;
  while (i-- > 0) {
    const uint128 u = static_cast<uint128>(src[i]) << shift;
    dst[i] = divstepnormal(r | hi(u), lo(u), normal, inverse, r);
  }
  return r >> shift;
}

int32_t binshr(uint64_t* dst, const uint64_t* src, uint32_t n) {
  if (n == 0) return 0;
  uint64_t in = 0;
  for (uint32_t i = n; i-- > 0;) {
    const uint64_t w = src[i];
    dst[i] = (w >> 1) | (in << 63);
    in = w & 1;
  }
  return static_cast<int32_t>(in);
}

int32_t bincmp(const uint64_t* a, const uint64_t* b, uint32_t n) {
  for (uint32_t i = n; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

uint64_t radixadd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n, uint64_t c) {
  const uint64_t base = Base;
  uint64_t carry = static_cast<uint32_t>(c);
  if (b) {
    const uint32_t head = assemblylimbs(n);
    carry = addportable(dst + head, a + head, b + head, n - head, carry, base);
    if (head) carry = addassembly(dst, a, b, head, carry, base);
    return carry;
  }
  // Without a second addend only the carry moves; once it is spent the rest is a copy.
  uint32_t i = n;
  while (carry && i > 0) {
    --i;
    const uint64_t x = a[i] + 1;
    carry = x == base;
    dst[i] = carry ? 0 : x;
  }
  if (dst != a)
    for (uint32_t j = 0; j < i; ++j) dst[j] = a[j];
  return carry;
}

uint64_t radixsub(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n, uint64_t c) {
  const uint64_t base = Base;
  uint64_t borrow = static_cast<uint32_t>(c);
  if (b) {
    const uint32_t head = assemblylimbs(n);
    borrow = a ? subportable<true>(dst + head, a + head, b + head, n - head, borrow, base)
               : subportable<false>(dst + head, nullptr, b + head, n - head, borrow, base);
    if (head) borrow = subassembly(dst, a, b, head, borrow, base);
    return borrow;
  }
  // Without a subtrahend only the borrow moves; once it is spent the rest is a copy of a (or
  // zeros without a).
  uint32_t i = n;
  while (borrow && i > 0) {
    --i;
    const uint64_t t = a ? a[i] : 0;
    borrow = t == 0;
    dst[i] = borrow ? base - 1 : t - 1;
  }
  if (!a)
    for (uint32_t j = 0; j < i; ++j) dst[j] = 0;
  else if (dst != a)
    for (uint32_t j = 0; j < i; ++j) dst[j] = a[j];
  return borrow;
}

uint64_t radixmuladd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint32_t n,
                     uint64_t c) {
  const uint64_t base = Base;
  const baseconstants& info = baseinfo();
  const divisor& dv = info.base;
  uint32_t i = n;
  // A carry-in of Base or more (beyond the callers' use) is divided out limb by limb until the
  // carry is below Base; a[i] * m + b[i] + c then stays below Base * 2^64.
  while (c >= base && i > 0) {
    --i;
    const uint128 t = static_cast<uint128>(a[i]) * m + (b ? b[i] : 0) + c;
    uint64_t r;
    c = divstep(hi(t), lo(t), dv, r);
    dst[i] = r;
  }
  if (i == 0) return c;
  if (base == BASE2POW63)
    return b ? shiftloop<true>(dst, a, b, m, i, c) : shiftloop<false>(dst, a, b, m, i, c);
  if (!info.productsplit)
    return b ? reciprocalloop<true>(dst, a, b, m, i, c, dv)
             : reciprocalloop<false>(dst, a, b, m, i, c, dv);
  uint64_t mqrem;
  const uint64_t mq = divstep(m, 0, dv, mqrem);
  const uint32_t head = assemblylimbs(i);
  c = b ? splitportable<true>(dst, a, b, m, mq, head, i, c, base)
        : splitportable<false>(dst, a, b, m, mq, head, i, c, base);
  if (head) c = splitassembly(dst, a, b, m, mq, head, c, base);
  return c;
}

namespace {

// Halving, the mean's and the square root's division, by shifts: with r 0 or 1,
// (r Base + a) / 2 = r floor(Base / 2) + floor(a / 2) + (r (Base mod 2) + a mod 2) / 2, each
// part below Base / 2 (r Base + a itself can pass 2^64: Base = 10^19).
uint64_t radixhalve(uint64_t* dst, const uint64_t* a, uint32_t n, uint64_t r) {
  const uint64_t half = Base >> 1, odd = Base & 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t x = a ? a[i] : 0;
    const uint64_t low = r * odd + (x & 1);
    dst[i] = r * half + (x >> 1) + (low >> 1);
    r = low & 1;
  }
  return r;
}

} // namespace

uint64_t radixdiv(uint64_t* dst, const uint64_t* a, uint64_t d, uint32_t n, uint64_t r) {
  if (n == 0) return r;
  if (d == 2) return radixhalve(dst, a, n, r);
  const divisor& dv = divisorof(d);
  const uint64_t normal = dv.normal, inverse = dv.inverse;
  const int32_t shift = dv.shift;
  // The loop divides (r * Base + a[i]) << shift by the normalised divisor with the remainder
  // kept shifted: (r << shift) * Base + (a[i] << shift), below normal * 2^64 since r < d.
  uint64_t rs = r << shift;
  if (Base == BASE2POW63) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint128 t =
          (static_cast<uint128>(rs) << 63) + (static_cast<uint128>(a ? a[i] : 0) << shift);
      dst[i] = divstepnormal(hi(t), lo(t), normal, inverse, rs);
    }
  } else {
    const uint64_t base = Base;
    for (uint32_t i = 0; i < n; ++i) {
      const uint128 t =
          static_cast<uint128>(rs) * base + (static_cast<uint128>(a ? a[i] : 0) << shift);
      dst[i] = divstepnormal(hi(t), lo(t), normal, inverse, rs);
    }
  }
  return rs >> shift;
}

} // namespace vastreal_internal
