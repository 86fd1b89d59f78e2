// Chinese-remainder recombination of the three residue vectors and the carry into limbs.
//
// Column k of the product has residues x0, x1, x2 modulo m0, m1, m2 and an exact value below
// M = m0 m1 m2 (a 192-bit number), found in mixed radix (Garner):
//   v1 = (x1 - x0) / m0 mod m1,  w = x0 + m0 v1 < m0 m1,
//   v2 = (x2 - w) / (m0 m1) mod m2,  c[k] = w + m0 m1 v2 < M,
// with no reduction modulo M. A column is at most min(asize, bsize) (Base - 1)^2 < 2^31 Base^2,
// so it splits into three digits of radix Base, c[k] = f2 Base^2 + f1 Base + f0 with f2 < 2^31,
// by three divisions through a reciprocal; these depend on the column alone. The carry is then
// a radix addition from the last column to the first: limb k = f0[k] + f1[k+1] + f2[k+2] plus
// the carry from limb k+1, a sum below 3 Base, so the carry is 0, 1 or 2.
//
// The signed form takes a column value c >= M/2 as c - M (columns of a difference of products)
// and splits c + 2^31 Base^2, which lies in [0, 2^32 Base^2): the same digits f0, f1 in
// [0, Base) and f2 + 2^31, so that f2 lies in [-2^31, 2^31). The limb sums then lie in
// [-2^31, 2 Base + 2^31), the carry runs from -1 to 2, and a negative sum is turned into its
// magnitude at the end by one subtraction from zero.
#include "convolution/recombine.h"

#include "convolution/avx2.h"
#include "convolution/disktransform.h"
#include "convolution/doubletransform.h"
#include "convolution/garner.h"
#include "convolution/recombineavx2.h"
#include "convolution/recombineavx512.h"

#include "config/radix.h"
#include "config/settings.h"
#include "convolution/modint.h"
#include "convolution/parallelblocks.h"
#include "limbs/divstep.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace vastreal_internal {

namespace {

using namespace garner;

inline uint64_t reduceonce(uint64_t x, uint64_t m) {
  return x >= m ? x - m : x;
}

// Columns are converted LANES at a time, step by step across the lanes: each conversion is a
// long chain of dependent multiplications, and interleaved chains keep the multiplier busy.
constexpr uint32_t LANES = 4;
// The columns of one group of the AVX-512 carry of column words.
constexpr uint32_t WIDELANES = 8;

// The digits f0, f1 and f2 (in the signed form f2 + 2^31, a word) of the columns with residues
// x0[j], x1[j], x2[j], j < LANES (any words).
// WORDS: x0, x1, x2 are the words of the columns already (signed ones in two's complement).
template <bool SIGNED, bool WORDS = false>
inline void columns(const uint64_t* x0, const uint64_t* x1, const uint64_t* x2,
                    const columnsplit& split, const divisor& base, uint64_t* f0, uint64_t* f1,
                    uint64_t* f2) {
  uint64_t a[LANES], v[LANES], c0[LANES], c1[LANES], c2[LANES];
  uint128 w[LANES];
  if constexpr (WORDS) {
    for (uint32_t j = 0; j < LANES; ++j) {
      c0[j] = x0[j];
      c1[j] = x1[j];
      c2[j] = x2[j];
      if constexpr (SIGNED) {
        // c + 2^31 Base^2 (modulo 2^192).
        const uint64_t* offset = split.offset[0];
        const uint128 add = static_cast<uint128>(offset[1]) << 64 | offset[0];
        const uint128 sum = (static_cast<uint128>(c1[j]) << 64 | c0[j]) + add;
        c2[j] += offset[2] + (sum < add);
        c0[j] = static_cast<uint64_t>(sum);
        c1[j] = static_cast<uint64_t>(sum >> 64);
      }
    }
  } else {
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
        // c + 2^31 Base^2, or (c - M) + 2^31 Base^2 for a column at or above M/2 (modulo 2^192).
        const uint64_t* offset = split.offset[c2[j] >> 63];
        const uint128 add = static_cast<uint128>(offset[1]) << 64 | offset[0];
        const uint128 sum = (static_cast<uint128>(c1[j]) << 64 | c0[j]) + add;
        c2[j] += offset[2] + (sum < add);
        c0[j] = static_cast<uint64_t>(sum);
        c1[j] = static_cast<uint64_t>(sum >> 64);
      }
    }
  }
  // 2. Radix Base: f2 = floor(c / Base^2) from an estimate that is f2 or f2 - 1 (as in
  // recombineavx2.cpp), r = c - f2 Base^2 corrected once, then r = f1 Base + f0.
  const uint128 square = static_cast<uint128>(split.squarehigh) << 64 | split.squarelow;
#pragma GCC unroll 4
  for (uint32_t j = 0; j < LANES; ++j) {
    const double top = static_cast<double>(c2[j] << 32 | c1[j] >> 32);
    const double estimate = top * split.squarescale - COLUMNESTIMATEBIAS;
    uint64_t e = estimate > 0 ? static_cast<uint64_t>(estimate) : 0;
    // e Base^2 < 2^160 in three words, then r = c - e Base^2 < 2 Base^2.
    const uint128 low = static_cast<uint128>(e) * split.squarelow;
    const uint128 high = static_cast<uint128>(e) * split.squarehigh + (low >> 64);
    const uint128 clow = static_cast<uint128>(c1[j]) << 64 | c0[j];
    const uint128 plow = high << 64 | static_cast<uint64_t>(low);
    uint128 r = clow - plow;
    const uint64_t rtop = c2[j] - static_cast<uint64_t>(high >> 64) - (clow < plow);
    if (rtop != 0 || r >= square) {
      ++e;
      r -= square;
    }
    f2[j] = e;
    f1[j] = divstep(static_cast<uint64_t>(r >> 64), static_cast<uint64_t>(r), base, f0[j]);
  }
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

// The carry pass over the columns of one span x0, x1, x2 (length of them, any words), from its
// last column to its first, writing the limbs into x0: the carry state (carry, pending, next as
// columncarry describes) enters at the last column and leaves above the first.
template <bool SIGNED, bool WORDS, class value>
void carryspan(uint64_t* x0, const uint64_t* x1, const uint64_t* x2, uint32_t length,
               const columnsplit& split, const divisor& base, value& carry, value& pending,
               value& next) {
  const uint128 twobase = static_cast<uint128>(Base) * 2;
  const uint128 threebase = static_cast<uint128>(Base) * 3;
  constexpr __int128 F2BIAS = __int128{1} << 31;
  const bool wide = useavx2 && useavx512;
  uint32_t i = length;
  if (useavx2) {
    // The whole groups of LANES columns at the span's end, carried in the lanes (groups of
    // eight for column words with AVX-512).
    const uint32_t lanes = WORDS && wide ? WIDELANES : LANES;
    const uint32_t from = length % lanes;
    columncarry state = {carry, pending, next};
    if constexpr (WORDS) {
      if (wide)
        avx512carrywordcolumns(x0 + from, x1 + from, x2 + from, length / lanes, split, state,
                               SIGNED);
      else
        avx2carrywordcolumns(x0 + from, x1 + from, x2 + from, length / lanes, split, state, SIGNED);
    } else if constexpr (SIGNED)
      avx2carrysignedcolumns(x0 + from, x1 + from, x2 + from, length / LANES, split, state);
    else
      avx2carrycolumns(x0 + from, x1 + from, x2 + from, length / LANES, split, state);
    carry = static_cast<value>(state.carry);
    pending = static_cast<value>(state.pending);
    next = static_cast<value>(state.next);
    i = from;
  }
  while (i > 0) {
    // The last LANES columns left; fewer at the span's start, the lanes then padded.
    const uint32_t from = i >= LANES ? i - LANES : 0;
    const uint32_t lanes = i - from;
    uint64_t f0[LANES], f1[LANES], f2[LANES];
    if (lanes == LANES) {
      columns<SIGNED, WORDS>(x0 + from, x1 + from, x2 + from, split, base, f0, f1, f2);
    } else {
      uint64_t y0[LANES] = {}, y1[LANES] = {}, y2[LANES] = {};
      for (uint32_t j = 0; j < lanes; ++j) {
        y0[j] = x0[from + j];
        y1[j] = x1[from + j];
        y2[j] = x2[from + j];
      }
      columns<SIGNED, WORDS>(y0, y1, y2, split, base, f0, f1, f2);
    }
    for (uint32_t j = lanes; j-- > 0;) {
      if constexpr (SIGNED) {
        // sum + Base lies in [0, 4 Base): the limb and carry + 1 by three comparisons.
        const auto biased = static_cast<uint128>(f0[j] + carry + pending + Base);
        const uint64_t up = (biased >= Base) + (biased >= twobase) + (biased >= threebase);
        x0[from + j] = static_cast<uint64_t>(biased - uint128{Base} * up);
        carry = static_cast<__int128>(up) - 1;
        pending = next + f1[j];
        next = static_cast<__int128>(f2[j]) - F2BIAS;
      } else {
        const uint128 sum = static_cast<uint128>(f0[j] + carry) + pending;
        const uint64_t one = sum >= Base, two = sum >= twobase;
        carry = one + two;
        const uint64_t limb = static_cast<uint64_t>(sum) - (Base & (0 - one)) - (Base & (0 - two));
        x0[from + j] = limb;
        pending = next + f1[j];
        next = f2[j];
      }
    }
    i = from;
  }
}

// What a carry state leaves above the first column of its span: carry + pending + Base next, in
// units of that column's limb.
template <class value> __int128 above(value carry, value pending, value next) {
  return static_cast<__int128>(carry) + pending + static_cast<__int128>(next) * Base;
}

// The limbs x[0 .. length) (x[length - 1] the least significant) plus v, in place, each limb
// kept in [0, Base); returns what passes above x[0]. The first steps divide (v may be near
// 2^32 Base); from |v| <= 1 on a carry or borrow ripples by comparisons.
__int128 addlimbs(uint64_t* x, uint64_t length, __int128 v) {
  const auto base = static_cast<__int128>(Base);
  uint64_t k = length;
  for (; k > 0 && (v > 1 || v < -1); --k) {
    const __int128 s = static_cast<__int128>(x[k - 1]) + v;
    __int128 q = s / base, r = s - q * base;
    if (r < 0) {
      r += base;
      --q;
    }
    x[k - 1] = static_cast<uint64_t>(r);
    v = q;
  }
  for (; k > 0 && v != 0; --k) {
    uint64_t& limb = x[k - 1];
    if (v > 0) {
      if (limb != Base - 1) {
        ++limb;
        return 0;
      }
      limb = 0;
    } else {
      if (limb != 0) {
        --limb;
        return 0;
      }
      limb = Base - 1;
    }
  }
  return v;
}

// Columns per block of a carry in parallel, at least: each block's carry is fixed up after.
constexpr uint64_t CARRYGRAIN = 16384;

// The carry pass over the first count columns, writing the limbs into r0. Returns what is left
// above the first column: carry + pending + Base next (in the unsigned form below Base).
//
// Three records in memory with threads to spare: the columns in blocks, one per thread, each
// carried from a zero state; then from the last block to the first, what the block above left
// is added into the block's limbs. The limbs are those of one pass: the carried columns' sum is
// the same, and limbs in [0, Base) under a top value are unique.
template <bool SIGNED, bool WORDS = false>
__int128 carrycolumns(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                      uint64_t residuesof = 0) {
  const divisor base = makedivisor(Base);
  const columnsplit split = makecolumnsplit(Base, base.normal, base.inverse, base.shift);
  using value = std::conditional_t<SIGNED, __int128, uint64_t>;

  const bool inmemory = r0->location == MEMORY && r1->location == MEMORY && r2->location == MEMORY;
  vrassert(residuesof == 0 || (WORDS && !inmemory), SOURCE_CONVOLUT, "residues on disk");
  if (inmemory && blockcount(count, CARRYGRAIN) > 1) {
    const uint32_t blocks = blockcount(count, CARRYGRAIN);
    uint64_t* x0 = r0->fetchblock(0, count);
    const uint64_t* x1 = r1->fetchblock(0, count);
    const uint64_t* x2 = r2->fetchblock(0, count);
    std::vector<__int128> tops(blocks);
    forblocks(count, CARRYGRAIN, WIDELANES, [&](uint32_t b, uint64_t begin, uint64_t length) {
      value carry = 0, pending = 0, next = 0;
      carryspan<SIGNED, WORDS>(x0 + begin, x1 + begin, x2 + begin, static_cast<uint32_t>(length),
                               split, base, carry, pending, next);
      tops[b] = above(carry, pending, next);
    });
    __int128 top = 0;
    for (uint32_t b = blocks; b-- > 0;) {
      const uint64_t begin = blockstart(count, blocks, b, WIDELANES);
      const uint64_t end = blockstart(count, blocks, b + 1, WIDELANES);
      top = tops[b] + addlimbs(x0 + begin, end - begin, top);
    }
    r2->dropblock();
    r1->dropblock();
    r0->storeblock();
    return top;
  }

  // The columns from count - 1 down to 0, in pieces from the end, the carry state running
  // through. Three vectors on disk share one buffer of up to the whole workspace, read and
  // written through their streams; otherwise blocks of Blocksize (all from the heap, so that r0
  // in memory may keep the workspace).
  const bool ondisk = r0->location == DISK && r1->location == DISK && r2->location == DISK;
  const uint32_t piece = ondisk ? sharedpiece(3) : 0;
  uint64_t* buffer = piece ? wordalloc(3 * piece) : nullptr;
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
    if (residuesof) {
      uint64_t* const x[NDOUBLEPRIMES] = {x0, x1, x2, nullptr};
      doubletocolumns(x, 3, length, residuesof, SIGNED);
    }
    carryspan<SIGNED, WORDS>(x0, x1, x2, length, split, base, carry, pending, next);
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
  return above(carry, pending, next);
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

columnsplit makecolumnsplit(uint64_t value, uint64_t normal, uint64_t inverse, int32_t shift) {
  const uint128 square = static_cast<uint128>(value) * value;
  columnsplit split = {normal,
                       inverse,
                       shift,
                       value,
                       static_cast<uint64_t>(square),
                       static_cast<uint64_t>(square >> 64),
                       std::ldexp(1.0, 96) / static_cast<double>(square),
                       {}};
  // 2^31 Base^2 in three words (Base^2 < 2^128), then the same less M.
  const uint64_t positive[3] = {static_cast<uint64_t>(square) << 31,
                                static_cast<uint64_t>(square >> 33),
                                static_cast<uint64_t>(square >> 97)};
  uint64_t borrow = 0;
  for (int i = 0; i < 3; ++i) {
    split.offset[0][i] = positive[i];
    const uint128 difference = static_cast<uint128>(positive[i]) - MWORDS[i] - borrow;
    split.offset[1][i] = static_cast<uint64_t>(difference);
    borrow = static_cast<uint64_t>(difference >> 64) & 1;
  }
  return split;
}

namespace {

template <bool WORDS>
int32_t recombineunsigned(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                          uint64_t residuesof = 0) {
  // After column 0 what is left lies above the product's first column: below Base, a new first
  // limb when not zero.
  const auto first =
      static_cast<uint64_t>(carrycolumns<false, WORDS>(r0, r1, r2, count, residuesof));
  if (first == 0) return 0;
  insertfirst(r0, first, std::min(count + 1, r0->size));
  return 1;
}

template <bool WORDS>
int32_t recombineanysign(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                         bool& negative, uint64_t residuesof = 0) {
  // The sum is top Base^count + L with the limbs L in r0; a negative one has the magnitude
  // (-top - 1) Base^count + (Base^count - L), or -top Base^count when L is zero.
  __int128 top = carrycolumns<true, WORDS>(r0, r1, r2, count, residuesof);
  negative = top < 0;
  if (negative) top = -top - static_cast<__int128>(negatelimbs(r0, count));
  if (top == 0) return 0;
  insertfirst(r0, static_cast<uint64_t>(top), std::min(count + 1, r0->size));
  return 1;
}

} // namespace

int32_t recombine(datastore* r0, datastore* r1, datastore* r2, uint32_t count) {
  return recombineunsigned<false>(r0, r1, r2, count);
}

int32_t recombinesigned(datastore* r0, datastore* r1, datastore* r2, uint32_t count,
                        bool& negative) {
  return recombineanysign<false>(r0, r1, r2, count, negative);
}

int32_t recombinewords(datastore* r0, datastore* r1, datastore* r2, uint32_t count, bool signedsum,
                       bool& negative, uint64_t residuesof) {
  negative = false;
  return signedsum ? recombineanysign<true>(r0, r1, r2, count, negative, residuesof)
                   : recombineunsigned<true>(r0, r1, r2, count, residuesof);
}

} // namespace vastreal_internal
