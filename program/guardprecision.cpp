// Working and guard precisions of the pi routines.
#include "program/guardprecision.h"

#include "config/radix.h"
#include "config/settings.h"
#include "core/multiply.h"

#include <algorithm>
#include <cmath>

uint32_t workingdigits(uint32_t digits, uint32_t extralimbs) {
  return digits + extralimbs * static_cast<uint32_t>(Basedigits);
}

uint32_t fractiondigits(uint32_t digits) {
  uint32_t b = static_cast<uint32_t>(Basedigits);
  uint32_t limbs = digits / b + (digits % b != 0);
  return limbs < 2 ? 0 : (limbs - 1) * b;
}

bool threeshaped(uint32_t digits) {
  uint32_t length = transformlength(digits / static_cast<uint32_t>(Basedigits));
  return (length & (length - 1)) != 0;
}

uint32_t guarddigits() {
  return static_cast<uint32_t>(200 / std::log(static_cast<double>(Basedigit)));
}

uint32_t guardprecision(uint32_t d, bool threeshape) {
  uint32_t b = static_cast<uint32_t>(Basedigits);
  uint32_t q = d / b;
  if (!threeshape) return q == 0 ? 0 : floorpow2(q) * b;
  if (d == 0) return 0;
  if (q < 3) return 3 * b;
  return 3 * floorpow2(q / 3) * b;
}

int32_t iterationsteps(uint32_t digits, double growth, double shortfallnats) {
  constexpr double PI = 3.141592653589793;
  const double logbase = std::log(static_cast<double>(Basedigit));
  auto estimate = [&](int32_t n) {
    return (PI * std::pow(growth, n) * std::sqrt(4.0) - std::log(16 * std::sqrt(4.0)) -
            n * std::log(growth)) /
           logbase;
  };
  const double wanted =
      std::max<double>(digits, fractiondigits(digits) + (CUTMARGINNATS + shortfallnats) / logbase);
  int32_t n = 0;
  while (wanted > estimate(n)) ++n;
  return n;
}
