// Working and guard precisions of the pi routines.
#include "program/guardprecision.h"

#include "config/radix.h"
#include "config/settings.h"
#include "core/multiply.h"
#include "number/vastreal.h"

#include <algorithm>
#include <cmath>

using namespace vastreal_internal;

uint32_t workingdigits(uint32_t digits, uint32_t extralimbs) {
  // The sum is formed in 64 bits because digits near the top of uint32_t plus the extra limbs can
  // pass 2^32.
  return finiteprecision(uint64_t{digits} + uint64_t{extralimbs} * Basedigits);
}

uint32_t largestdigits(uint32_t extralimbs) {
  return maxprecision() - (extralimbs + LIBRARYMARGINLIMBS) * static_cast<uint32_t>(Basedigits);
}

uint32_t fractiondigits(uint32_t digits) {
  uint32_t b = static_cast<uint32_t>(Basedigits);
  uint32_t limbs = digits / b + (digits % b != 0);
  // One limb is left out of the rounded-up count: with 9 digits per limb, 20 digits take 3 limbs
  // and give 18, while 9 digits or fewer give 0.
  return limbs < 2 ? 0 : (limbs - 1) * b;
}

bool threeshaped(uint32_t digits) {
  uint32_t length = transformlength(digits / static_cast<uint32_t>(Basedigits));
  // A power of two has a single bit set: 16 & 15 is 0, but 12 & 11 is 8.
  return (length & (length - 1)) != 0;
}

uint32_t guarddigits() {
  return static_cast<uint32_t>(200 / std::log(static_cast<double>(Basedigit)));
}

// Cuts d to a power of two limbs, or three times one. With 9 digits per limb, d = 100 gives q =
// 11, hence 8 limbs (72 digits) or 6 limbs (54). In the three shape a nonzero d below 3 limbs is
// raised to 3.
uint32_t guardprecision(uint32_t d, bool threeshape) {
  uint32_t b = static_cast<uint32_t>(Basedigits);
  uint32_t q = d / b;
  if (!threeshape) return q == 0 ? 0 : floorpow2(q) * b;
  if (d == 0) return 0;
  if (q < 3) return 3 * b;
  return 3 * floorpow2(q / 3) * b;
}

uint32_t doubledguessdigits(uint32_t guard, int32_t doublings) {
  // Past 32 doublings any guard > 0 is beyond the cap; the shift below stays within 64 bits.
  if (guard == 0) return 0;
  if (doublings >= 32) return UINT32_MAX;
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{guard} << doublings, UINT32_MAX));
}

uint32_t seriesguessdigits(int64_t e) {
  // e >= 0 gives no accuracy at all.
  return static_cast<uint32_t>(std::clamp<int64_t>(-2 * e, 0, UINT32_MAX));
}

int32_t iterationsteps(uint32_t digits, double growth, double shortfallnats) {
  constexpr double PI = 3.141592653589793;
  const double logbase = std::log(static_cast<double>(Basedigit));
  auto estimate = [&](int32_t n) {
    return (PI * std::pow(growth, n) * std::sqrt(4.0) - std::log(16 * std::sqrt(4.0)) -
            n * std::log(growth)) /
           logbase;
  };
  // The stricter of two demands: the digits asked for, and the fraction digits with their margin.
  const double wanted =
      std::max<double>(digits, fractiondigits(digits) + (CUTMARGINNATS + shortfallnats) / logbase);
  // The search ends because growth is above 1, so the power outruns the n ln(growth) term.
  int32_t n = 0;
  while (wanted > estimate(n)) ++n;
  return n;
}
