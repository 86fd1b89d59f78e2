// Addition and subtraction of records. The operands are aligned by exponent: with big the one
// whose limbs start higher and diff = big exp - small exp, result position j holds big limb j
// and small limb j - diff. The result is the exact sum or difference cut off (not rounded) after
// L = min(rsize, rprec) positions, where rsize reaches the lower end of both operands and rprec
// = min(big prec, small prec + diff) is the last position both operands know.
//
// Only those L positions are built. Below position L at most one operand has limbs (the other
// ends within its precision), so nothing carries up out of that part in an addition, and in a
// subtraction a cut-off part of small lends exactly one borrow (its last limb is non-zero).
// The positions [0, L) are filled from the end, region by region: the tail that only one operand
// covers, the overlap, the gap of zeros between them, and the head that only big covers.
// Operands in memory with a result that stays there are combined on their arrays into one array
// with room for a carry limb, normalised in place: the same limbs without the block protocol, a
// provisional record or a second array when a carry comes out or leading limbs cancel.
#include "core/addsub.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/blockrange.h"
#include "limbs/wordvector.h"

#include <algorithm>

namespace vastreal_internal {

namespace {

// A provisional result stays in memory up to Maxblocksize limbs (in the workspace above
// Memorytreshold); only its final length decides whether the record ends on disk.
int32_t provisionallocation(uint64_t size) {
  return size > Maxblocksize ? DISK : MEMORY;
}

// Gives r its final length t with the location chosen by that length. A store that already has
// both is left alone (a memory store would otherwise move into a fresh array of the same size).
void settle(vrstruct* r, uint32_t t) {
  const int32_t location = t > Memorytreshold ? DISK : MEMORY;
  if (t != r->size || location != r->location) r->changelocation(AUTOMATIC, t);
}

inline uint32_t raised(uint32_t prec, uint32_t k) {
  return prec == EXACT ? EXACT : prec + k;
}
inline uint32_t lowered(uint32_t prec, uint32_t k) {
  return prec == EXACT ? EXACT : prec - k;
}

// Number of zero limbs at the start of the first n limbs of a.
uint32_t leadingzeros(datastore* a, uint32_t n) {
  for (uint32_t k = 0; k < n;) {
    const uint32_t m = std::min(n - k, Blocksize);
    const uint64_t* x = a->fetchblock(k, m);
    uint32_t i = 0;
    while (i < m && x[i] == 0) ++i;
    a->dropblock();
    if (i < m) return k + i;
    k += m;
  }
  return n;
}

// Normalises a sum whose first length limbs are meaningful and whose carry out of position 0
// is carry: trailing zero limbs go, and a carry becomes a new leading limb (exp and prec one
// higher), in a record of the final length. r is consumed.
vrstruct* finishsum(vrstruct* r, uint32_t length, uint64_t carry) {
  const uint32_t t = length - trailingzeros(r, length);
  if (carry == 0) {
    settle(r, t);
    return r;
  }
  vrstruct* f =
      new vrstruct(t + 1, nullptr, AUTOMATIC, false, r->sign, int64_t{r->exp} + 1,
                   raised(r->prec, 1));
  prependlimb(f, r, t, carry);
  delete r;
  return f;
}

// Normalises a difference whose first length limbs are meaningful: leading zero limbs go (exp
// and prec lower by their number), then trailing ones. All meaningful limbs cancelled: zero.
// r is consumed.
vrstruct* finishdifference(vrstruct* r, uint32_t length) {
  const uint32_t i = leadingzeros(r, length);
  if (i == length) {
    delete r;
    return zerorecord();
  }
  const uint32_t t = length - trailingzeros(r, length);
  if (i == 0) {
    settle(r, t);
    return r;
  }
  vrstruct* f = new vrstruct(t - i, nullptr, AUTOMATIC, false, r->sign, int64_t{r->exp} - i,
                             lowered(r->prec, i));
  copyblocks(f, 0, r, i, t - i);
  delete r;
  return f;
}

// x + x: every limb doubled, from the last one up.
vrstruct* doubled(vrstruct* a) {
  vrstruct* r =
      new vrstruct(a->size, nullptr, provisionallocation(a->size), false, a->sign, a->exp, a->prec);
  uint64_t carry = 0;
  for (uint32_t k = a->size; k > 0;) {
    const uint32_t n = std::min(k, Blocksize);
    k -= n;
    const uint64_t* x = a->fetchblock(k, n);
    uint64_t* d = r->prepareblock(k, n);
    carry = radixadd(d, x, x, n, carry);
    a->dropblock();
    r->storeblock();
  }
  return finishsum(r, a->size, carry);
}

// The regions of combine on arrays in memory: d[0 .. length) from x (big) and y (small, its limb
// 0 at position diff), bigend, smallstart, smallend and c as combine sets them; returns the carry
// or borrow out of position 0. Every limb of d is written.
uint64_t combinewords(uint64_t* d, uint32_t length, const uint64_t* x, uint32_t bigend,
                      const uint64_t* y, uint64_t diff, uint32_t smallstart, uint32_t smallend,
                      bool subtract, uint64_t c) {
  uint32_t upper = length;
  // Tail: big alone, or small alone (negated in a subtraction).
  if (smallend < upper) {
    copywords(d + smallend, x + smallend, upper - smallend);
    upper = smallend;
  } else if (bigend < upper && smallstart < upper) {
    const uint32_t from = std::max(bigend, smallstart);
    const uint64_t* s = y + (from - diff);
    if (subtract)
      c = radixsub(d + from, nullptr, s, upper - from, c);
    else
      copywords(d + from, s, upper - from);
    upper = from;
  }
  // Overlap.
  if (smallstart < upper) {
    const uint32_t n = upper - smallstart;
    c = subtract ? radixsub(d + smallstart, x + smallstart, y, n, c)
                 : radixadd(d + smallstart, x + smallstart, y, n, c);
    upper = smallstart;
  }
  // Gap: zeros that take the carry (1 in the last of them, then none) or the borrow (Base - 1
  // in every one, the borrow going on).
  if (bigend < upper) {
    const uint64_t fill = subtract && c != 0 ? Base - 1 : 0;
    for (uint32_t j = bigend; j < upper; ++j) d[j] = fill;
    if (!subtract) {
      d[upper - 1] = c;
      c = 0;
    }
    upper = bigend;
  }
  // Head: big while the carry or borrow lasts, then copied.
  uint32_t i = upper;
  if (subtract) {
    for (; i > 0 && c != 0; --i) {
      const uint64_t v = x[i - 1];
      c = v == 0;
      d[i - 1] = c ? Base - 1 : v - 1;
    }
  } else {
    for (; i > 0 && c != 0; --i) {
      const uint64_t v = x[i - 1] + 1;
      c = v == Base;
      d[i - 1] = c ? 0 : v;
    }
  }
  copywords(d, x, i);
  return c;
}

// combine for operands in memory and a result that stays there (below Memorytreshold limbs, with
// a carry limb): one array, built one limb in from its start so that a carry out of position 0
// takes that limb, and normalised in place. The limbs, sign, exp and prec are combine's.
vrstruct* combineinmemory(vrstruct* big, vrstruct* small, bool subtract, int32_t sign,
                          uint64_t diff, uint32_t length, uint32_t rprec, uint32_t bigend,
                          uint32_t smallstart, uint32_t smallend, uint64_t c) {
  uint64_t* words = wordalloc(length + 1);
  uint64_t* d = words + 1;
  c = combinewords(d, length, big->data, bigend, small->data, diff, smallstart, smallend,
                   subtract, c);
  uint32_t end = length;
  while (end > 0 && d[end - 1] == 0) --end;
  if (subtract) {
    // No borrow leaves position 0; leading zeros go (exp and prec lower by their number), all
    // zeros give zero.
    uint32_t first = 0;
    while (first < end && d[first] == 0) ++first;
    if (first == end) {
      wordfree(words);
      return zerorecord();
    }
    copywords(words, d + first, end - first);
    return new vrstruct(end - first, words, MEMORY, false, sign, int64_t{big->exp} - first,
                        lowered(rprec, first));
  }
  if (c != 0) {
    words[0] = c;
    return new vrstruct(end + 1, words, MEMORY, false, sign, int64_t{big->exp} + 1,
                        raised(rprec, 1));
  }
  copywords(words, d, end);
  return new vrstruct(end, words, MEMORY, false, sign, big->exp, rprec);
}

// |big| + |small| (subtract clear) or |big| - |small| (subtract set, |big| > |small|) with the
// given result sign; big's exp is not below small's.
vrstruct* combine(vrstruct* big, vrstruct* small, bool subtract, int32_t sign) {
  // 1. Alignment, result length and precision, in 64 bits (diff may reach 2^32 - 1).
  const uint64_t diff = uint64_t(int64_t(big->exp) - int64_t(small->exp));
  const uint64_t rsize = std::max<uint64_t>(big->size, diff + small->size);
  const uint32_t rprec = small->prec == EXACT
                             ? big->prec
                             : uint32_t(std::min<uint64_t>(big->prec, small->prec + diff));
  const uint32_t length = uint32_t(std::min<uint64_t>(rsize, rprec));

  // Where each operand lies within [0, length).
  const uint32_t bigend = std::min(big->size, length);
  const uint32_t smallstart = uint32_t(std::min<uint64_t>(diff, length));
  const uint32_t smallend = uint32_t(std::min<uint64_t>(diff + small->size, length));
  const bool smallcut = diff + small->size > length;
  if (big->location == MEMORY && small->location == MEMORY &&
      length < std::min(Memorytreshold, Maxblocksize))
    return combineinmemory(big, small, subtract, sign, diff, length, rprec, bigend, smallstart,
                           smallend, subtract && smallcut ? 1 : 0);

  // 2. The provisional result; zero fill only for a gap, the one region not written outright.
  vrstruct* r = new vrstruct(length, nullptr, provisionallocation(length), bigend < smallstart,
                             sign, big->exp, rprec);
  uint64_t c = subtract && smallcut ? 1 : 0;
  uint32_t upper = length;

  // 3. Tail: big alone, or small alone (negated in a subtraction).
  if (smallend < upper) {
    copyblocks(r, smallend, big, smallend, upper - smallend);
    upper = smallend;
  } else if (bigend < upper && smallstart < upper) {
    const uint32_t from = std::max(bigend, smallstart);
    const uint32_t s = uint32_t(from - diff);
    if (subtract)
      c = negatecopy(r, from, small, s, upper - from, c);
    else
      copyblocks(r, from, small, s, upper - from);
    upper = from;
  }

  // 4. Overlap: both operands.
  if (smallstart < upper) {
    const uint32_t n = upper - smallstart;
    c = subtract ? subblocks(r, smallstart, big, smallstart, small, 0, n, c)
                 : addblocks(r, smallstart, big, smallstart, small, 0, n, c);
    upper = smallstart;
  }

  // 5. Gap: the zero limbs between big's end and small's start take the carry or borrow.
  if (bigend < upper) {
    const uint32_t n = upper - bigend;
    c = subtract ? borrowin(r, bigend, n, c) : carryin(r, bigend, n, c);
    upper = bigend;
  }

  // 6. Head: big alone, computed while the carry or borrow lasts, then copied.
  c = subtract ? copysub(r, 0, big, 0, upper, c) : copyadd(r, 0, big, 0, upper, c);

  // 7. Normalisation. No borrow leaves position 0, since |big| > |small|.
  return subtract ? finishdifference(r, length) : finishsum(r, length, c);
}

} // namespace

vrstruct* addsub(vrstruct* a, vrstruct* b, bool subtract) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");

  // 1. Trivial cases: x + 0, x - 0, 0 + x, 0 - x, x - x.
  if (b->sign == 0) {
    ++a->linkcount;
    return a;
  }
  if (a->sign == 0) {
    if (!subtract) {
      ++b->linkcount;
      return b;
    }
    vrstruct* r = new vrstruct(*b, ALLWORDS, AUTOMATIC, ALLWORDS);
    r->sign = -b->sign;
    return r;
  }
  if (a == b) return subtract ? zerorecord() : doubled(a);

  // 2. Same effective signs add the magnitudes under the common sign.
  const int32_t s = subtract ? -b->sign : b->sign;
  if (s == a->sign) return a->exp < b->exp ? combine(b, a, false, s) : combine(a, b, false, s);

  // 3. Different effective signs subtract the smaller magnitude from the larger.
  const int32_t order = compare(a, b, true);
  if (order == 0) return zerorecord();
  return order > 0 ? combine(a, b, true, a->sign) : combine(b, a, true, s);
}

} // namespace vastreal_internal
