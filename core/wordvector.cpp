// The innermost loops on arrays of 64-bit words: the binary family (least significant word
// first) and the radix family (limbs below Base, most significant first).
// Every loop reads the words of an index before it writes that index, so a destination may be
// the same array as a source. Divisions go through divstep with a reciprocal prepared once per
// call; Base = 2^63 (radix 2 and 8) uses shifts and masks instead.
#include "core/wordvector.h"

#include "config/radix.h"
#include "core/divstep.h"

namespace {

constexpr uint64_t BASE2POW63 = uint64_t{1} << 63;
constexpr uint64_t LOW63 = BASE2POW63 - 1;

// The prepared divisor for d, kept from the previous call with the same d (repeated division
// by one small divisor, as in digit extraction, then costs no reciprocal).
const divisor& divisorof(uint64_t d) {
  thread_local divisor last;
  if (last.value != d) last = makedivisor(d);
  return last;
}

// The prepared divisor for Base; Base changes only through selectbase.
const divisor& basedivisor() {
  thread_local divisor base;
  if (base.value != Base) base = makedivisor(Base);
  return base;
}

inline uint64_t hi(uint128 t) {
  return static_cast<uint64_t>(t >> 64);
}
inline uint64_t lo(uint128 t) {
  return static_cast<uint64_t>(t);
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
  uint32_t i = n;
  if (b) {
    // a + b + carry may exceed 2^64, so compare a + carry (at most Base) with Base - b instead.
    while (i-- > 0) {
      const uint64_t x = a[i] + carry, y = b[i], room = base - y;
      carry = x >= room;
      dst[i] = carry ? x - room : x + y;
    }
    return carry;
  }
  // Without a second addend only the carry moves; once it is spent the rest is a copy.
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
  uint32_t i = n;
  if (b) {
    while (i-- > 0) {
      const uint64_t t = a ? a[i] : 0, s = b[i] + borrow;
      borrow = t < s;
      dst[i] = t - s + (borrow ? base : 0);
    }
    return borrow;
  }
  // Without a subtrahend only the borrow moves; once it is spent the rest is a copy of a (or
  // zeros without a).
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
  if (base == BASE2POW63) {
    for (uint32_t i = n; i-- > 0;) {
      const uint128 t = static_cast<uint128>(a[i]) * m + (b ? b[i] : 0) + c;
      dst[i] = lo(t) & LOW63;
      c = static_cast<uint64_t>(t >> 63);
    }
    return c;
  }
  const divisor& dv = basedivisor();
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
  // Main loop: p = a[i] * m + b[i] is split into q * Base + r independently of the carry, which
  // then only adds to r (at most one wrap past Base) and to q. The product is formed already
  // shifted by multiplying with m << shift (m, b[i] < Base, so the shifted words fit).
  const uint64_t normal = dv.normal, inverse = dv.inverse;
  const int32_t shift = dv.shift;
  const uint64_t ms = m << shift;
  while (i-- > 0) {
    const uint128 p = static_cast<uint128>(a[i]) * ms + ((b ? b[i] : 0) << shift);
    uint64_t r;
    const uint64_t q = divstepnormal(hi(p), lo(p), normal, inverse, r);
    r >>= shift;
    const uint64_t room = base - c;
    const bool wrap = r >= room;
    dst[i] = wrap ? r - room : r + c;
    c = q + wrap;
  }
  return c;
}

uint64_t radixdiv(uint64_t* dst, const uint64_t* a, uint64_t d, uint32_t n, uint64_t r) {
  if (n == 0) return r;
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
