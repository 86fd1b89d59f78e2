// The kept constants of the function module: pi (with the partial sums of its series), the
// logarithm of the radix and the means agm(1, Base^-k) of the logarithm. All are made on first
// use, recomputed when more precision is asked for or when the radix has changed, and released
// at exit before the workspace goes.
//
// Threads: each cache has one lock (pi's, the logarithm of the radix's, the kept means'), held
// while its value is computed, so that a second thread asking meanwhile waits and then takes the
// value made. The locks nest in one order only: the logarithm of the radix's, then the means' or
// pi's. A kept value is handed out as a number of the caller's own (a copy that shares no
// record with the cache: a record is not read by two threads at once). Work that the pool runs
// for a computation under a lock does not ask these caches again.
#pragma once

#include "config/radix.h"
#include "number/vastreal.h"

namespace vastreal_internal {

// Makes the cached pi valid to at least precision digits in the current radix; returns a copy
// of it (all its kept digits).
vastreal cachedpi(uint32_t precision);
// The same without the copy, for a caller that only needs pi kept.
void preparepi(uint32_t precision);
// Makes the cached ln(Basedigit) valid to at least precision digits (pi first); returns a copy
// of it, cut to copyprecision digits where that is below its own (ALLWORDS: every kept digit).
vastreal cachedlogradix(uint32_t precision, uint32_t copyprecision = ALLWORDS);
// The same without the copy, for a caller whose logarithms will ask for it.
void preparelogradix(uint32_t precision);
// How many times the logarithm has computed agm(1, Base^-k) rather than taken a kept one.
uint64_t keptagmcomputations();
// The natural logarithm of x in [1/Base, 1) (record exponent 0), to x's precision.
vastreal rawlog(vastreal x);

// Guard limbs: the functions work this many limbs beyond the precision they return and cut the
// result back. Square roots and cancellations cost the last limb or so of a computation, which
// at a precision of a few limbs would otherwise be most of the result.
inline constexpr uint32_t GUARDLIMBS = 2;
inline uint32_t guarded(uint32_t precision) {
  if (precision == EXACT) return EXACT;
  return finiteprecision(uint64_t{precision} + GUARDLIMBS * static_cast<uint32_t>(Basedigits));
}
// x with its precision raised to p (never lowered).
inline vastreal raised(vastreal x, uint32_t p) {
  if (x.precision() < p) x.precision(p);
  return x;
}
// x cut to precision p.
inline vastreal cut(vastreal x, uint32_t p) {
  x.precision(p);
  return x;
}
// A copy of kept (a cached value, read under its cache's lock) that shares no record with it,
// cut to precision p when p is below kept's (ALLWORDS: kept's own precision).
inline vastreal owncopy(const vastreal& kept, uint32_t p = ALLWORDS) {
  vastreal x = kept;
  if (p != ALLWORDS && p < x.precision()) x.precision(p);
  x.makeunique();
  return x;
}

// The number of series terms in the kept sums of pi (0 when none are kept).
uint32_t pikeptterms();

} // namespace vastreal_internal
