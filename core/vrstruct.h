// The number record: a digit store of limbs (most significant first, each < Base) with sign,
// exponent and precision in limbs, shared by handles through linkcount.
// Value = sign * sum v[i] * Base^(exp - 1 - i). Every record an operation returns is normalised:
// zero is sign 0, size 0, exp 0, prec EXACT; otherwise v[0] != 0, v[size - 1] != 0,
// size <= prec, and the location was chosen by size. Operations never modify their operands.
// A record keeps the Base its limbs were made in; a non-zero record is valid only under that
// Base (zero is the same in every radix).
#pragma once

#include "config/assertion.h"
#include "config/precision.h"
#include "config/radix.h"
#include "storage/datastore.h"
#include "storage/workspace.h"

#include <cstddef>
#include <cstdint>

namespace vastreal_internal {

// The range of a record's exponent in limbs: -MAXEXPONENT..MAXEXPONENT (symmetric, so that a
// reciprocal's or a root's exponent stays inside). Operations form exponents in 64 bits and
// pass them through exponentinrange, which stops the process outside the range, never wrapping:
// "exponent overflow" above it (a magnitude too large), "exponent underflow" below it (a
// non-zero magnitude too small; it is not rounded to zero).
inline constexpr int64_t MAXEXPONENT = INT32_MAX;

// e as a record's exponent; outside the range the process stops (see above).
int32_t exponentinrange(int64_t e);

class vrstruct : public datastore {
public:
  int32_t linkcount = 1;
  int32_t sign = 0;
  int32_t exp = 0;
  uint32_t prec = EXACT;
  uint64_t base = Base; // the Base in force when the limbs were made; a copy keeps its source's

  // A new record over a new store (see the datastore constructors), linkcount 1.
  vrstruct(uint32_t size, uint64_t* init, int32_t location, bool zerofill, int32_t sign,
           int64_t exp, uint32_t prec);
  // A copy of source's store (count, location, newsize as for datastore) with its sign, exp and
  // prec, linkcount 1.
  vrstruct(vrstruct& source, uint32_t count, int32_t location, uint32_t newsize);
  // A record over a store taken from elsewhere (the convolution's result), linkcount 1.
  vrstruct(datastore&& store, int32_t sign, int64_t exp, uint32_t prec);

  // Records are word arrays of the calling thread's word cache: short operations make and drop
  // one for every result.
  static void* operator new(std::size_t bytes) {
    return heapwords(static_cast<uint32_t>((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t)));
  }
  static void operator delete(void* p) { wordfree(static_cast<uint64_t*>(p)); }
};

// Stops (naming source and the caller's line) unless a holds a value under the current Base: a
// non-zero record made before selectbase chose another radix would be read in the wrong radix.
// One compare; a null a passes (the operations check it themselves).
inline void checkbase(const vrstruct* a, const char* source,
                      sourcewhere where = sourcewhere::current()) {
  if (a && a->sign != 0 && a->base != Base) [[unlikely]]
    assertionfailed(source, static_cast<int>(where.line()), "number made under the current Base");
}

// A new zero record (linkcount 1).
vrstruct* zerorecord();

// -1, 0 or 1 as a compares with b (or |a| with |b| when absolute).
int32_t compare(vrstruct* a, vrstruct* b, bool absolute);
// How many leading limbs of a and b agree, bounded by their precisions.
int32_t equaldigits(vrstruct* a, vrstruct* b);
// Number of zero limbs at the end of the first n limbs (ALLWORDS: size).
uint32_t trailingzeros(datastore* a, uint32_t n = ALLWORDS);

} // namespace vastreal_internal
