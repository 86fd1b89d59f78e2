// Chinese-remainder recombination of the three residue vectors and the carry into limbs.
//
// Column k of the product has residues x0, x1, x2 modulo m0, m1, m2 and an exact value below
// M = m0 m1 m2 (a 192-bit number), found in mixed radix (Garner):
//   v1 = (x1 - x0) / m0 mod m1,  w = x0 + m0 v1 < m0 m1,
//   v2 = (x2 - w) / (m0 m1) mod m2,  c[k] = w + m0 m1 v2 < M,
// with no reduction modulo M. A column is at most min(asize, bsize) (Base - 1)^2 < 2^31 Base^2,
// so it splits into three digits of radix Base, c[k] = e2 Base^2 + e1 Base + e0 with e2 < 2^31,
// by three divisions through a reciprocal; these depend on the column alone. The carry is then
// a radix addition from the last column to the first: limb k = e0[k] + e1[k+1] + e2[k+2] plus
// the carry from limb k+1, a sum below 3 Base, so the carry is 0, 1 or 2.
//
// The signed form takes a column value c >= M/2 as c - M (columns of a difference of products):
// its digits are those of M - c, negated, and the carry runs from -3 to 2. A negative sum is
// turned into its magnitude at the end by one subtraction from zero.
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/disktransform.h"
#include "convolution/garner.h"
#include "convolution/productsum.h"
#include "convolution/recombineavx2.h"

#include "config/radix.h"
#include "config/settings.h"
#include "convolution/modint.h"
#include "core/divstep.h"
#include "core/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>
#include <type_traits>

namespace {

using namespace garner;

inline uint64_t reduceonce(uint64_t x, uint64_t m) {
  return x >= m ? x - m : x;
}

// Columns are converted LANES at a time, step by step across the lanes: each conversion is a
// long chain of dependent multiplications, and interleaved chains keep the multiplier busy.
constexpr uint32_t LANES = 4;

// e0, e1, e2 for the columns with residues x0[j], x1[j], x2[j], j < LANES (any words); in the
// signed form those of |c| and negative[j] set for a negative column.
template <bool SIGNED>
inline void columns(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2, const divisor& base,
                    uint64_t* e0, uint64_t* e1, uint64_t* e2, bool* negative) {
  uint64_t a[LANES], v[LANES], c0[LANES], c1[LANES], c2[LANES];
  uint128 w[LANES];
  // 1. Mixed radix: w = x0 + m0 v1, then c = w + m0 m1 v2.
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) {
    a[j] = reduceonce(x0[j], M0);
    v[j] = form1::mul(form1::sub(reduceonce(x1[j], M1), reduceonce(a[j], M1)), INVERSE0MOD1);
  }
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) w[j] = static_cast<uint128>(M0) * v[j] + a[j];
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j)
    v[j] = form2::mul(form2::sub(reduceonce(x2[j], M2), form2::reduce(w[j])), INVERSE01MOD2);
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) {
    const uint128 low = static_cast<uint128>(M01LOW) * v[j];
    const uint128 high = static_cast<uint128>(M01HIGH) * v[j];
    const uint128 s = w[j] + low;
    c0[j] = static_cast<uint64_t>(s);
    const uint128 middle =
        (s >> 64) + static_cast<uint64_t>(high) + (static_cast<uint128>(s < w[j]) << 64);
    c1[j] = static_cast<uint64_t>(middle);
    c2[j] = static_cast<uint64_t>(middle >> 64) + static_cast<uint64_t>(high >> 64);
    if constexpr (SIGNED) {
      // |c| = M - c for a negative column.
      negative[j] = c2[j] >> 63;
      if (negative[j]) {
        const uint128 low2 = (static_cast<uint128>(MWORDS[1]) << 64 | MWORDS[0]) -
                             (static_cast<uint128>(c1[j]) << 64 | c0[j]);
        const uint64_t borrow = (static_cast<uint128>(c1[j]) << 64 | c0[j]) >
                                (static_cast<uint128>(MWORDS[1]) << 64 | MWORDS[0]);
        c0[j] = static_cast<uint64_t>(low2);
        c1[j] = static_cast<uint64_t>(low2 >> 64);
        c2[j] = MWORDS[2] - c2[j] - borrow;
      }
    }
  }
  // 2. Radix Base: c = q Base + e0, then q = e2 Base + e1.
  uint64_t q1[LANES], q0[LANES];
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) {
    uint64_t r;
    q1[j] = divstep(c2[j], c1[j], base, r);
    q0[j] = divstep(r, c0[j], base, e0[j]);
  }
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) e2[j] = divstep(q1[j], q0[j], base, e1[j]);
}

// Moves the first count words of r one position towards the end, first = the word entering at
// position 0; the word at count - 1 falls out.
void insertfirst(datastore* r, uint64_t first, uint32_t count) {
  for (uint32_t position = 0; position < count; position += Maxblocksize) {
    const uint32_t length = std::min(Maxblocksize, count - position);
    uint64_t* p = r->fetchblock(position, length);
    const uint64_t last = p[length - 1];
    for (uint32_t i = length - 1; i > 0; --i) p[i] = p[i - 1];
    p[0] = first;
    first = last;
    r->storeblock();
  }
}

// The carry pass over the first count columns, writing the limbs into r0. Returns what is left
// above the first column: carry + pending + Base next (in the unsigned form below Base).
template <bool SIGNED>
__int128 carrycolumns(datastore* r0, datastore* r1, datastore* r2, uint32_t count) {
  const divisor base = makedivisor(Base);
  const basereciprocal reciprocal = {base.normal, base.inverse, base.shift};
  const bool vector = useavx2;
  const uint128 twobase = static_cast<uint128>(Base) * 2;
  const __int128 threebase = static_cast<__int128>(Base) * 3;

  // The columns from count - 1 down to 0, in pieces from the end. Entering column k, pending =
  // e1[k+1] + e2[k+2] and next = e2[k+1] (both below Base + 2^31 in magnitude), and carry is
  // what limb k+1 sent up. Three vectors on disk share one buffer of up to the whole workspace,
  // read and written through their streams; otherwise blocks of Blocksize (all from the heap,
  // so that r0 in memory may keep the workspace).
  const bool ondisk = r0->location == DISK && r1->location == DISK && r2->location == DISK;
  const uint32_t piece = ondisk ? sharedpiece(3) : 0;
  uint64_t* buffer = piece ? wordalloc(3 * piece) : nullptr;
  using value = std::conditional_t<SIGNED, __int128, uint64_t>;
  value carry = 0, pending = 0, next = 0;
  uint32_t remaining = count;
  while (remaining > 0) {
    const uint32_t length = std::min(piece ? piece : Blocksize, remaining);
    remaining -= length;
    uint64_t *x0, *x1, *x2;
    if (buffer) {
      x0 = buffer;
      x1 = buffer + piece;
      x2 = buffer + 2 * piece;
      readstream(r0->openfile(), remaining, x0, length);
      r0->closefile();
      readstream(r1->openfile(), remaining, x1, length);
      r1->closefile();
      readstream(r2->openfile(), remaining, x2, length);
      r2->closefile();
    } else {
      x0 = r0->fetchblock(remaining, length);
      x1 = r1->fetchblock(remaining, length);
      x2 = r2->fetchblock(remaining, length);
    }
    for (uint32_t i = length; i > 0;) {
      // The last LANES columns left in the block; fewer at its start, the lanes then padded.
      const uint32_t from = i >= LANES ? i - LANES : 0;
      const uint32_t lanes = i - from;
      uint64_t e0[LANES], e1[LANES], e2[LANES];
      bool negative[LANES];
      if (lanes == LANES && !SIGNED && vector) {
        avx2columns(x0 + from, x1 + from, x2 + from, reciprocal, e0, e1, e2);
      } else if (lanes == LANES) {
        columns<SIGNED>(x0 + from, x1 + from, x2 + from, base, e0, e1, e2, negative);
      } else {
        uint64_t y0[LANES] = {}, y1[LANES] = {}, y2[LANES] = {};
        for (uint32_t j = 0; j < lanes; ++j) {
          y0[j] = x0[from + j];
          y1[j] = x1[from + j];
          y2[j] = x2[from + j];
        }
        columns<SIGNED>(y0, y1, y2, base, e0, e1, e2, negative);
      }
      for (uint32_t j = lanes; j-- > 0;) {
        if constexpr (SIGNED) {
          // sum + 3 Base lies in [0, 6 Base): one division gives the limb and carry + 3.
          const __int128 sign = negative[j] ? -1 : 1;
          const __int128 sum = sign * static_cast<__int128>(e0[j]) + carry + pending;
          const uint128 biased = static_cast<uint128>(sum + threebase);
          uint64_t limb;
          const uint64_t q = divstep(static_cast<uint64_t>(biased >> 64),
                                     static_cast<uint64_t>(biased), base, limb);
          carry = static_cast<__int128>(q) - 3;
          x0[from + j] = limb;
          pending = next + sign * static_cast<__int128>(e1[j]);
          next = sign * static_cast<__int128>(e2[j]);
        } else {
          const uint128 sum = static_cast<uint128>(e0[j] + carry) + pending;
          const uint64_t one = sum >= Base, two = sum >= twobase;
          carry = one + two;
          const uint64_t limb =
              static_cast<uint64_t>(sum) - (Base & (0 - one)) - (Base & (0 - two));
          x0[from + j] = limb;
          pending = next + e1[j];
          next = e2[j];
        }
      }
      i = from;
    }
    if (buffer) {
      writestream(r0->openfile(), remaining, x0, length);
      r0->closefile();
    } else {
      r2->dropblock();
      r1->dropblock();
      r0->storeblock();
    }
  }
  wordfree(buffer);
  usemodulus(moduli[2]);
  return static_cast<__int128>(carry) + pending + static_cast<__int128>(next) * Base;
}

// r0's first count limbs L become Base^count - L (zero stays zero); returns the borrow out.
uint64_t negatelimbs(datastore* r0, uint32_t count) {
  uint64_t borrow = 0;
  for (uint32_t remaining = count; remaining > 0;) {
    const uint32_t length = std::min(Blocksize, remaining);
    remaining -= length;
    uint64_t* x = r0->fetchblock(remaining, length);
    borrow = radixsub(x, nullptr, x, length, borrow);
    r0->storeblock();
  }
  return borrow;
}

} // namespace

int32_t recombine(datastore* r0, datastore* r1, datastore* r2, uint32_t count) {
  // After column 0 what is left lies above the product's first column: below Base, a new first
  // limb when not zero.
  const auto first = static_cast<uint64_t>(carrycolumns<false>(r0, r1, r2, count));
  if (first == 0) return 0;
  insertfirst(r0, first, std::min(count + 1, r0->size));
  return 1;
}

int32_t recombinesigned(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                        bool& negative) {
  // The sum is top Base^count + L with the limbs L in r0; a negative one has the magnitude
  // (-top - 1) Base^count + (Base^count - L), or -top Base^count when L is zero.
  __int128 top = carrycolumns<true>(r0, r1, r2, count);
  negative = top < 0;
  if (negative) top = -top - static_cast<__int128>(negatelimbs(r0, count));
  if (top == 0) return 0;
  insertfirst(r0, static_cast<uint64_t>(top), std::min(count + 1, r0->size));
  return 1;
}
