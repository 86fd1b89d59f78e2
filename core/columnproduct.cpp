// Column sums of limb products and their split into radix Base.
//
// Column k (counted from the least significant end) of a product is c = sum a[i] b[j] over
// i + j = k, at most m (Base - 1)^2 for m = min(na, nb) products, held in three words. Columns
// that Karatsuba combined may be negative; the split takes c + D Base^2 - D [k >= 2] with
// D = 2 COLUMNBOUND, which lies in [0, 2^TOPBITS Base^2) and leaves the value of the vector
// short of D (Base^(n-1) + Base^n) (D Base^n for n = 2), taken off the first limb.
// The digits c = d2 Base^2 + d1 Base + d0 come from two steps:
//   d2 = floor(c / Base^2), estimated from the top 64 bits of c times a reciprocal of Base^2;
//        the estimate is exact unless c / Base^2 lies within 2^-20 above an integer (then the
//        remainder is checked and corrected);
//   d1, d0 from the remainder c - d2 Base^2 < Base^2 by one division step through the
//        reciprocal of Base.
// The carry pass adds d0 of column k, d1 of column k - 1 and d2 of column k - 2 and the carry
// (0, 1 or 2) into limb k.
//
// The columns of a square take each product a_i a_j with i < j once, doubled, and a_(k/2)^2.
//
// columnproduct forms the sums of a batch of columns first and splits them after, so that the
// long chains of the split do not wait behind the branches of the sums. On x86-64 the sums are
// an assembly loop of mul, add, adc, adc per product, four products per step, and the split of
// a Base with its top bit set (radix 10 among them) is an assembly loop too; the portable sums
// keep two chains of additions.
#include "core/columnproduct.h"

#include "config/radix.h"
#include "convolution/productcheck.h"
#include "limbs/divstep.h"

#include <algorithm>
#include <cstddef>

namespace vastreal_internal {

namespace {

// The split column's top word is below 2^TOPBITS; the estimate of d2 takes t = floor(c / 2^(64 +
// TOPBITS)) and the reciprocal ESTIMATEBITS bits beyond the integer part of t / Base^2. Its
// error stays below 2^-26 (2^-28 from each of the reciprocal and the dropped low word of its
// product with t, c - t 2^(64 + TOPBITS) < 2^88 against Base^2 > 2^117).
constexpr int TOPBITS = 24;
constexpr int ESTIMATEBITS = 28;
constexpr uint64_t BIAS = 2 * COLUMNBOUND;
static_assert(COLUMNLIMIT < COLUMNBOUND && 2 * BIAS <= (uint64_t{1} << TOPBITS));
// In the high word of t times the reciprocal, d2 sits above bit ESTIMATEBITS; an estimate whose
// fraction is within 2^-20 of the next integer (2^8 units of that word) is checked.
constexpr uint64_t MARGIN = uint64_t{1} << (ESTIMATEBITS - 20);
// Columns summed before they are split.
constexpr uint32_t BATCH = 32;

inline uint64_t hi(uint128 t) {
  return static_cast<uint64_t>(t >> 64);
}
inline uint64_t lo(uint128 t) {
  return static_cast<uint64_t>(t);
}

// The words the split loop reads, with the bias of the columns it splits.
struct splitwords {
  uint64_t reciprocal, squarelow, squarehigh, inverse, base;
  column bias;
};
static_assert(sizeof(splitwords) == 64);

// What the split needs to know about Base; recomputed when selectbase changed it.
struct splitconstants {
  divisor base;
  uint128 square = 0; // Base^2 (below 2^128)
  // floor(2^(128 + TOPBITS + ESTIMATEBITS) / Base^2), below 2^64 as Base > 2^64 / 36.
  uint64_t reciprocal = 0;
  // The words of the split loop with BIAS Base^2 (columns 0 and 1), BIAS Base^2 - BIAS (the
  // others) and no bias (columns that are sums of products).
  splitwords words[3];
};

const splitconstants& constantsof() {
  thread_local splitconstants c;
  if (c.base.value != Base) {
    c.base = makedivisor(Base);
    c.square = static_cast<uint128>(Base) * Base;
    // floor(floor(x / Base) / Base) = floor(x / Base^2) for x = 2^(128 + TOPBITS + ESTIMATEBITS),
    // x / Base by words: q1 from the top two words (the first of them below Base), q0 from the
    // remainder and the last word. Set-up only, so plain divisions.
    const uint128 top = static_cast<uint128>(1) << (64 + TOPBITS + ESTIMATEBITS);
    const uint64_t q1 = static_cast<uint64_t>(top / Base);
    const uint64_t q0 = static_cast<uint64_t>((static_cast<uint128>(top % Base) << 64) / Base);
    c.reciprocal = static_cast<uint64_t>(((static_cast<uint128>(q1) << 64) | q0) / Base);
    const uint128 low = static_cast<uint128>(lo(c.square)) * BIAS;
    const uint128 high = static_cast<uint128>(hi(c.square)) * BIAS + hi(low);
    column bias = {hi(high), lo(high), lo(low)};
    for (splitwords& w : c.words) {
      w = {c.reciprocal, lo(c.square), hi(c.square), c.base.inverse, c.base.normal, bias};
    }
    c.words[2].bias = {0, 0, 0};
    column& rest = c.words[1].bias;
    const uint64_t borrow = rest.low < BIAS;
    rest.low -= BIAS;
    rest.top -= rest.high < borrow;
    rest.high -= borrow;
  }
  return c;
}

// ---- Column sums: (top, hi, lo) = sum of x[-i] y[i], i < m; requires m >= 1.

inline void sumportable(const uint64_t* x, const uint64_t* y, uint64_t m, uint64_t& top,
                        uint64_t& high, uint64_t& low) {
  // Two sums of alternate products, for two independent chains of additions.
  uint128 sum = 0, other = 0;
  uint64_t carries = 0, othercarries = 0;
  uint64_t i = 0;
  for (; i + 2 <= m; i += 2, x -= 2, y += 2) {
    const uint128 p = static_cast<uint128>(x[0]) * y[0];
    const uint128 q = static_cast<uint128>(x[-1]) * y[1];
    sum += p;
    carries += sum < p;
    other += q;
    othercarries += other < q;
  }
  if (i < m) {
    const uint128 p = static_cast<uint128>(*x) * *y;
    sum += p;
    carries += sum < p;
  }
  sum += other;
  top = carries + othercarries + (sum < other);
  high = hi(sum);
  low = lo(sum);
}

#if defined(__x86_64__) && defined(__GNUC__)
constexpr bool ASSEMBLY = true;

// One chain: mul leaves the product in rdx:rax, add and adc take it into lo and hi, adc the carry
// into top. The odd product and the odd pair go first, then steps of four.
inline void sumassembly(const uint64_t* x, const uint64_t* y, uint64_t m, uint64_t& top,
                        uint64_t& high, uint64_t& low) {
  uint64_t l, h, t, rax, rdx;
  asm("xor %k[l], %k[l]\n\t"
      "xor %k[h], %k[h]\n\t"
      "xor %k[t], %k[t]\n\t"
      "test $1, %[m]\n\t"
      "jz 1f\n\t"
      "mov (%[x]), %%rax\n\t"
      "mulq (%[y])\n\t"
      "mov %%rax, %[l]\n\t"
      "mov %%rdx, %[h]\n\t"
      "lea -8(%[x]), %[x]\n\t"
      "lea 8(%[y]), %[y]\n\t"
      "1:\n\t"
      "test $2, %[m]\n\t"
      "jz 2f\n\t"
      "mov (%[x]), %%rax\n\t"
      "mulq (%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "mov -8(%[x]), %%rax\n\t"
      "mulq 8(%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "lea -16(%[x]), %[x]\n\t"
      "lea 16(%[y]), %[y]\n\t"
      "2:\n\t"
      "shr $2, %[m]\n\t"
      "jz 4f\n\t"
      "3:\n\t"
      "mov (%[x]), %%rax\n\t"
      "mulq (%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "mov -8(%[x]), %%rax\n\t"
      "mulq 8(%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "mov -16(%[x]), %%rax\n\t"
      "mulq 16(%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "mov -24(%[x]), %%rax\n\t"
      "mulq 24(%[y])\n\t"
      "add %%rax, %[l]\n\t"
      "adc %%rdx, %[h]\n\t"
      "adc $0, %[t]\n\t"
      "lea -32(%[x]), %[x]\n\t"
      "lea 32(%[y]), %[y]\n\t"
      "dec %[m]\n\t"
      "jnz 3b\n\t"
      "4:\n\t"
      : [l] "=&r"(l), [h] "=&r"(h), [t] "=&r"(t), [x] "+r"(x), [y] "+r"(y), [m] "+r"(m), "=&a"(rax),
        "=&d"(rdx)
      :
      : "cc", "memory");
  top = t;
  high = h;
  low = l;
}
#else
constexpr bool ASSEMBLY = false;

inline void sumassembly(const uint64_t* x, const uint64_t* y, uint64_t m, uint64_t& top,
                        uint64_t& high, uint64_t& low) {
  sumportable(x, y, m, top, high, low);
}
#endif

// ---- The split of a column into d2, d1, d0.

// d1, d0 of r = h 2^64 + l < Base^2 (so h < Base). NORMAL: Base has its top bit set.
// The division step of divstep.h, written on words.
template <bool NORMAL>
inline uint64_t lowdigits(uint64_t h, uint64_t l, uint64_t normal, uint64_t inverse, int s,
                          uint64_t& d0) {
  if constexpr (!NORMAL) {
    h = (h << s) | (l >> (64 - s));
    l <<= s;
  }
  const uint128 m = static_cast<uint128>(inverse) * h;
  const uint64_t plow = lo(m) + l;
  uint64_t q = hi(m) + (plow < l) + h + 1;
  uint64_t r = l - q * normal;
  const uint64_t over = 0 - static_cast<uint64_t>(r > plow);
  q += over;
  r += over & normal;
  if (r >= normal) [[unlikely]] {
    ++q;
    r -= normal;
  }
  d0 = NORMAL ? r : r >> s;
  return q;
}

// d2 = floor(c / Base^2) for c = top 2^128 + high 2^64 + low, and the remainder c - d2 Base^2
// into high, low. requires top < 2^TOPBITS.
inline uint64_t topdigit(uint64_t top, uint64_t& high, uint64_t& low, const splitconstants& k) {
  const uint64_t t = (top << (64 - TOPBITS)) | (high >> TOPBITS);
  const uint64_t h = hi(static_cast<uint128>(t) * k.reciprocal);
  uint64_t d2 = h >> ESTIMATEBITS;
  if (((h + MARGIN) >> ESTIMATEBITS) == d2) [[likely]] {
    // d2 is exact: the remainder is below Base^2, so its two low words are all of it.
    const uint128 part = static_cast<uint128>(lo(k.square)) * d2;
    high = high - hi(part) - hi(k.square) * d2 - (low < lo(part));
    low -= lo(part);
    return d2;
  }
  // The estimate may be one short: the remainder in three words, compared with Base^2.
  const uint128 c = (static_cast<uint128>(high) << 64) | low;
  const uint128 productlow = static_cast<uint128>(lo(k.square)) * d2;
  const uint128 producthigh = static_cast<uint128>(hi(k.square)) * d2 + hi(productlow);
  const uint128 subtrahend = (producthigh << 64) | lo(productlow);
  uint64_t resttop = top - hi(producthigh) - (c < subtrahend);
  uint128 r = c - subtrahend;
  while (resttop != 0 || r >= k.square) {
    resttop -= r < k.square;
    r -= k.square;
    ++d2;
  }
  high = hi(r);
  low = lo(r);
  return d2;
}

// What enters the next limb besides its own d0: f = d1 of the column before plus d2 of the one
// before that, and the carry (0, 1 or 2); e2 = d2 of the column before; the index of the next
// column.
struct pending {
  uint64_t carry = 0, f = 0, e2 = 0;
  uint32_t index = 0;
};

// Splits count columns, each with bias added, and writes their limbs from out downwards. A
// function of its own, apart from the sums, so that its values stay in registers.
template <bool NORMAL>
[[gnu::noinline]] void splitportable(const column* cols, uint32_t count, uint64_t* out,
                                     const column& bias, pending& state) {
  const splitconstants& k = constantsof();
  const uint64_t base = k.base.value, normal = k.base.normal, inverse = k.base.inverse;
  const int shift = k.base.shift;
  const uint64_t off = 0 - base;
  uint64_t carry = state.carry, f = state.f, e2 = state.e2;
  for (uint32_t j = 0; j < count; ++j) {
    uint64_t top = cols[j].top, high = cols[j].high, low = cols[j].low, d0;
    low += bias.low;
    const uint64_t c1 = low < bias.low;
    high += bias.high;
    const uint64_t c2 = high < bias.high;
    high += c1;
    top += bias.top + c2 + (high < c1);
    const uint64_t d2 = topdigit(top, high, low, k);
    const uint64_t d1 = lowdigits<NORMAL>(high, low, normal, inverse, shift, d0);
    // limb = d0 + f + carry, f < Base + 2^TOPBITS: f reduced first, then d0 added in offset form
    // (the binary carry out of d0 + (2^64 - Base) + f1 is the radix carry), then the carry.
    const uint64_t ca = f >= base;
    const uint64_t f1 = ca ? f - base : f;
    uint64_t p;
    const uint64_t cb = __builtin_add_overflow(d0 + off, f1, &p);
    p = cb ? p : p + base;
    const uint64_t v = p + carry;
    const uint64_t cc = v >= base;
    *out-- = cc ? v - base : v;
    carry = ca + cb + cc;
    f = d1 + e2;
    e2 = d2;
  }
  state.carry = carry;
  state.f = f;
  state.e2 = e2;
  state.index += count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// splitportable for a Base with its top bit set, in assembly; w holds the bias. Registers: T, H,
// L the column, then T the quotient d1 and L the remainder d0; D the digit d2. The rare
// corrections (an estimate of d2 near an integer, a remainder step, a limb that reaches Base)
// are out of line.
// The limb: g = f + carry, then d0 + g in offset form, (d0 - Base) + g, whose binary carry is
// the radix carry; one more Base comes off in the rare case that the sum reaches 2 Base. That
// needs d0 + g < 2^64 + Base: f = d1 + d2 of the column before < Base + 2^TOPBITS (a column is
// below 2^TOPBITS Base^2), the carry at most 2, so it holds for every Base below 2^64 -
// 2^(TOPBITS + 1); the largest Base of a radix from 2 to 36 (30^13) lies 2^61 below 2^64.
// The constants come in as operands; the offsets of the words, written in the code (an asm takes
// at most 30 operands), are these:
static_assert(offsetof(column, top) == 0 && offsetof(column, high) == 8 &&
              offsetof(column, low) == 16 && sizeof(column) == 24);
static_assert(offsetof(splitwords, reciprocal) == 0 && offsetof(splitwords, squarelow) == 8 &&
              offsetof(splitwords, squarehigh) == 16 && offsetof(splitwords, inverse) == 24 &&
              offsetof(splitwords, base) == 32 && offsetof(splitwords, bias) == 40);
void splitassembly(const column* cols, uint64_t count, uint64_t* out, const splitwords& w,
                   pending& state) {
  uint64_t carry = state.carry, f = state.f, e2 = state.e2;
  uint64_t t, h, l, d, rax, rdx;
  asm("1:\n\t"
      "mov (%[p]), %[T]\n\t"
      "mov 8(%[p]), %[H]\n\t"
      "mov 16(%[p]), %[L]\n\t"
      "add 56(%[w]), %[L]\n\t" // the bias
      "adc 48(%[w]), %[H]\n\t"
      "adc 40(%[w]), %[T]\n\t"
      // d2 from the top 64 bits of the column (t, below the TOPBITS bits shifted out) times the
      // reciprocal: the high word >> ESTIMATEBITS, checked MARGIN below the next integer.
      "mov %[H], %%rax\n\t"
      "shrd %[topbits], %[T], %%rax\n\t"
      "mulq (%[w])\n\t"
      "mov %%rdx, %[D]\n\t"
      "shr %[estimatebits], %[D]\n\t"
      "add %[margin], %%rdx\n\t"
      "shr %[estimatebits], %%rdx\n\t"
      "cmp %%rdx, %[D]\n\t"
      "jne 8f\n\t"
      // (H, L) = the column - d2 Base^2, below Base^2.
      "mov %[D], %%rax\n\t"
      "mulq 8(%[w])\n\t"
      "sub %%rax, %[L]\n\t"
      "sbb %%rdx, %[H]\n\t"
      "mov %[D], %%rax\n\t"
      "imul 16(%[w]), %%rax\n\t"
      "sub %%rax, %[H]\n\t"
      "2:\n\t"
      // The division step: q = hi(inverse H + L) + H + 1, r = L - q Base, at most two fixes.
      "mov %[H], %%rax\n\t"
      "mulq 24(%[w])\n\t"
      "add %[L], %%rax\n\t"
      "adc %[H], %%rdx\n\t"
      "lea 1(%%rdx), %[T]\n\t"
      "mov %[T], %%rdx\n\t"
      "imul 32(%[w]), %%rdx\n\t"
      "sub %%rdx, %[L]\n\t"
      "cmp %[L], %%rax\n\t" // r wrapped iff r > low(inverse H + L)
      "sbb %%rdx, %%rdx\n\t"
      "add %%rdx, %[T]\n\t"
      "and 32(%[w]), %%rdx\n\t"
      "add %%rdx, %[L]\n\t"
      "cmp 32(%[w]), %[L]\n\t"
      "jae 9f\n\t"
      "3:\n\t"
      // The limb, d0 + g with g = f + carry: (d0 - Base) + g, Base added back where that does
      // not carry; the binary carry is the new carry, one more (rare) where the limb reaches
      // Base.
      "lea (%[f],%[c]), %%rax\n\t"
      "mov %[L], %[H]\n\t"
      "sub 32(%[w]), %[H]\n\t"
      "xor %k[c], %k[c]\n\t"
      "add %%rax, %[H]\n\t"
      "mov 32(%[w]), %%rdx\n\t"
      "lea (%[H],%%rdx), %%rdx\n\t"
      "cmovnc %%rdx, %[H]\n\t"
      "adc $0, %[c]\n\t"
      "cmp 32(%[w]), %[H]\n\t"
      "jae 12f\n\t"
      "5:\n\t"
      "mov %[H], (%[o])\n\t"
      "lea (%[T],%[e2]), %[f]\n\t"
      "mov %[D], %[e2]\n\t"
      "lea -8(%[o]), %[o]\n\t"
      "lea 24(%[p]), %[p]\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "jmp 10f\n\t"
      // The estimate of d2 near an integer: the remainder in three words, then Base^2 taken off
      // while it does not borrow.
      "8:\n\t"
      "mov %[D], %%rax\n\t"
      "mulq 8(%[w])\n\t"
      "sub %%rax, %[L]\n\t"
      "sbb %%rdx, %[H]\n\t"
      "sbb $0, %[T]\n\t"
      "mov %[D], %%rax\n\t"
      "mulq 16(%[w])\n\t"
      "sub %%rax, %[H]\n\t"
      "sbb %%rdx, %[T]\n\t"
      "7:\n\t"
      "mov %[L], %%rax\n\t"
      "sub 8(%[w]), %%rax\n\t"
      "mov %[H], %%rdx\n\t"
      "sbb 16(%[w]), %%rdx\n\t"
      "sbb $0, %[T]\n\t" // a borrow leaves T wrong, but the division step does not read it
      "jc 2b\n\t"
      "mov %%rax, %[L]\n\t"
      "mov %%rdx, %[H]\n\t"
      "inc %[D]\n\t"
      "jmp 7b\n\t"
      // The remainder still at least Base.
      "9:\n\t"
      "inc %[T]\n\t"
      "sub 32(%[w]), %[L]\n\t"
      "jmp 3b\n\t"
      "12:\n\t"
      "sub 32(%[w]), %[H]\n\t"
      "inc %[c]\n\t"
      "jmp 5b\n\t"
      "10:\n\t"
      : [p] "+r"(cols), [o] "+r"(out), [n] "+r"(count), [c] "+r"(carry), [f] "+r"(f), [e2] "+r"(e2),
        [T] "=&r"(t), [H] "=&r"(h), [L] "=&r"(l), [D] "=&r"(d), "=&a"(rax), "=&d"(rdx)
      : [w] "r"(&w), [topbits] "i"(TOPBITS), [estimatebits] "i"(ESTIMATEBITS), [margin] "i"(MARGIN)
      : "cc", "memory");
  state.carry = carry;
  state.f = f;
  state.e2 = e2;
}
constexpr bool SPLITASSEMBLY = true;
#else
void splitassembly(const column*, uint64_t, uint64_t*, const splitwords&, pending&) {}
constexpr bool SPLITASSEMBLY = false;
#endif

// Splits count columns from state.index on. BIASED: the columns may be negative and get the
// bias first. ASM: a Base with its top bit set goes through the assembly loop.
template <bool ASM, bool NORMAL, bool BIASED>
void splitbatch(const column* cols, uint32_t count, uint64_t* out, pending& state) {
  const splitconstants& k = constantsof();
  while (count != 0) {
    const bool first = BIASED && state.index < 2;
    const uint32_t length = first ? std::min(count, 2 - state.index) : count;
    const splitwords& w = k.words[BIASED ? (first ? 0 : 1) : 2];
    if constexpr (ASM && NORMAL && SPLITASSEMBLY) {
      splitassembly(cols, length, out, w, state);
      state.index += length;
    } else {
      splitportable<NORMAL>(cols, length, out, w.bias, state);
    }
    cols += length;
    out -= length;
    count -= length;
  }
}

// The first limb of a product of n limbs after its n - 1 columns: what the last column sends
// up, without the bias (d2 of the last column is zero without it, as the product is below
// Base^n).
template <bool BIASED> uint64_t firstlimb(const pending& state, uint32_t n) {
  if constexpr (!BIASED) return state.carry + state.f;
  const uint128 above = static_cast<uint128>(state.e2) * Base + state.carry + state.f;
  const uint128 excess = static_cast<uint128>(BIAS) * (n >= 3 ? Base + 1 : Base);
  return lo(above - excess);
}

// (top, high, low) = sum of x[-i] y[i], i < m (m >= 1).
template <bool ASM> inline void sum(const uint64_t* x, const uint64_t* y, uint32_t m, column& c) {
  if constexpr (ASM) {
    sumassembly(x, y, m, c.top, c.high, c.low);
  } else {
    sumportable(x, y, m, c.top, c.high, c.low);
  }
}

// cols[0 .. end - start) = columns [start, end) of a b. A square (a and b the same n limbs) sums
// the products a_i a_(j-i) with i < j - i once, doubles them and adds a_(j/2)^2 for even j.
template <bool ASM>
void sumrange(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
              uint32_t start, uint32_t end) {
  if (a == b && na == nb) {
    const uint32_t n = na;
    for (uint32_t j = start; j < end; ++j) {
      const uint32_t first = j >= n ? j - n + 1 : 0;
      column& c = cols[j - start];
      c = {0, 0, 0};
      // i runs from first to (j - 1) / 2, the last i below j - i.
      if (j >= 1 && (j - 1) / 2 >= first) {
        sum<ASM>(a + n - 1 - first, a + n - 1 - (j - first), (j - 1) / 2 + 1 - first, c);
        c = {(c.top << 1) | (c.high >> 63), (c.high << 1) | (c.low >> 63), c.low << 1};
      }
      if (j % 2 == 0) {
        const uint64_t middle = a[n - 1 - j / 2];
        const uint128 square = static_cast<uint128>(middle) * middle;
        const uint128 s = ((static_cast<uint128>(c.high) << 64) | c.low) + square;
        c = {c.top + (s < square), hi(s), lo(s)};
      }
    }
    return;
  }
  // Column j takes a[na - 1 - i] b[nb - 1 - (j - i)] for i from first = max(0, j - nb + 1) to
  // last = min(j, na - 1); both bounds follow j one step at a time.
  uint32_t first = start >= nb ? start - nb + 1 : 0;
  uint32_t last = std::min(start, na - 1);
  for (uint32_t j = start; j < end; ++j) {
    sum<ASM>(a + (na - 1 - first), b + (nb - 1 - (j - first)), last - first + 1, cols[j - start]);
    first += j + 1 >= nb;
    last += last < na - 1;
  }
}

template <bool ASM> void splitall(uint64_t* dst, const column* cols, uint32_t n) {
  pending state;
  if (Base >> 63) {
    splitbatch<ASM, true, true>(cols, n - 1, dst + n - 1, state);
  } else {
    splitbatch<ASM, false, true>(cols, n - 1, dst + n - 1, state);
  }
  dst[0] = firstlimb<true>(state, n);
}

// The sums of BATCH columns at a time from column `from` on, then their split: the n - from
// limbs of the columns from `from` on (the lower columns left out) in dst.
template <bool ASM, bool NORMAL>
void batches(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
             uint32_t from) {
  const uint32_t n = na + nb;
  pending state;
  column cols[BATCH];
  // A truncated product's columns checked against its limbs (a whole one is checked with its
  // operands by limbproduct).
  columncheck check(from ? std::min(na, nb) : 0);
  static_assert(sizeof(column) == 3 * sizeof(uint64_t));
  for (uint32_t start = from; start + 1 < n; start += BATCH) {
    const uint32_t end = std::min(start + BATCH, n - 1);
    sumrange<ASM>(cols, a, na, b, nb, start, end);
    check.add(&cols[0].top, end - start);
    splitbatch<ASM, NORMAL, false>(cols, end - start, dst + n - 1 - start, state);
  }
  dst[0] = firstlimb<false>(state, n);
  if (from) injectproductfault(dst, n - from);
  check.finish(dst, n - from);
}

template <bool ASM>
void batchesof(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
               uint32_t from = 0) {
  if (Base >> 63) {
    batches<ASM, true>(dst, a, na, b, nb, from);
  } else {
    batches<ASM, false>(dst, a, na, b, nb, from);
  }
}

} // namespace

void columnsums(column* cols, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb) {
  sumrange<ASSEMBLY>(cols, a, na, b, nb, 0, na + nb - 1);
}

void splitcolumns(uint64_t* dst, const column* cols, uint32_t n) {
  splitall<ASSEMBLY>(dst, cols, n);
}

void splitcolumnsportable(uint64_t* dst, const column* cols, uint32_t n) {
  splitall<false>(dst, cols, n);
}

void columnproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb) {
  batchesof<ASSEMBLY>(dst, a, na, b, nb);
}

void columnproductportable(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                           uint32_t nb) {
  batchesof<false>(dst, a, na, b, nb);
}

void columnproducttop(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                      uint32_t nb, uint32_t from) {
  batchesof<ASSEMBLY>(dst, a, na, b, nb, from);
}

} // namespace vastreal_internal
