// Radix selection and trial-division factorisation.
#include "config/radix.h"

#include "config/assertion.h"
#include "config/smallprimes.h"
#include "config/threadpool.h"

#include <cmath>

namespace vastreal_internal {

uint64_t Basedigit = 10;
int32_t Basedigits = 19;
uint64_t Base = 10000000000000000000ull;
int32_t NBasefactors = 2;
uint64_t Basefactors[16] = {2, 5};

uint64_t moduli[NMODULI] = {MODULUS0, MODULUS1, MODULUS2};
uint64_t primitiveroots[NMODULI] = {7, 10, 19};

} // namespace vastreal_internal

void selectbase(int32_t radix) {
  using namespace vastreal_internal;
  // Radix 0 and 1 have no power to stop at; above 36 the digits have no characters.
  vrassert(radix >= 2 && radix <= 36, SOURCE_INIT, "radix >= 2 && radix <= 36");
  // Every number and table in use depends on the radix: changing it under running parallel work
  // would corrupt that work (user threads of their own are the caller's to stop first).
  vrassert(!poolbusy(), SOURCE_INIT, "no parallel work while the radix changes");
  const uint64_t r = static_cast<uint64_t>(radix);
  // The largest power of the radix that stays below 2^64 and below the third modulus.
  const uint64_t limit = moduli[2];
  uint64_t power = 1;
  int32_t count = 0;
  for (;;) {
    unsigned __int128 product = static_cast<unsigned __int128>(power) * r;
    if (static_cast<uint64_t>(product >> 64) != 0 || static_cast<uint64_t>(product) >= limit) break;
    power = static_cast<uint64_t>(product);
    ++count;
  }
  Base = power;
  Basedigit = r;
  Basedigits = count;

  uint64_t factors[64];
  int32_t n = factorize(r, factors);
  NBasefactors = 0;
  for (int32_t i = 0; i < n; ++i)
    if (NBasefactors == 0 || Basefactors[NBasefactors - 1] != factors[i])
      Basefactors[NBasefactors++] = factors[i];
  for (int32_t i = NBasefactors; i < 16; ++i) Basefactors[i] = 0;
}

namespace vastreal_internal {

int32_t factorize(uint64_t n, uint64_t* out) {
  uint64_t r = n;
  int32_t k = 0;
  auto squareroot = [](uint64_t v) {
    return static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  };
  uint64_t limit = squareroot(r);
  for (int i = 0; i < NSMALLPRIMES; ++i) {
    const uint64_t p = smallprimes[i];
    while (r % p == 0) {
      r /= p;
      out[k++] = p;
      limit = squareroot(r);
    }
    if (limit <= p) break;
  }
  if (r != 1) out[k++] = r;
  return k;
}

} // namespace vastreal_internal
