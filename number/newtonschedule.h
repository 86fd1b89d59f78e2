// The precision schedule of a doubling Newton iteration (the inverse root, the exponential): a
// pure function of the start and target precisions in digits, in 64-bit arithmetic, so that
// every target up to 2^32 - 1 digits gets a finite schedule whose precisions never wrap.
// Invariant: start 2^(steps - 1) < target <= start 2^steps (steps = 0 when start >= target), so
// the step precisions start 2^(j+1) stay below 2 target < 2^33 and only the last one is cut.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// More doublings than this cannot be needed: start >= 1 and target < 2^32.
inline constexpr uint32_t MAXNEWTONSTEPS = 32;

struct newtonschedule {
  uint32_t steps = 0;  // doublings from start to target
  uint32_t settle = 0; // the last settle steps form their correction at half precision
  // precision[j]: the digits step j (0 first) works at, min(start 2^(j+1), target).
  uint32_t precision[MAXNEWTONSTEPS] = {};
  // correction[j]: the digits the correction of step j is cut to, start 2^j (the previous
  // step's precision), or 0 for a correction at full precision.
  uint32_t correction[MAXNEWTONSTEPS] = {};
  // The step followed by one more full step at its precision, the last one before the
  // half-precision steps (the last step when settle is 0); steps when every step is settled.
  uint32_t repeated = 0;
};

// The schedule from start correct digits to target digits. The settling point is the first
// step from which, with margin digits wrong in every approximation, the remaining doublings
// still reach target: settle is the largest k <= steps with (t - margin) 2^k >= target for
// t = start 2^(steps - k), t >= margin. requires start > 0.
newtonschedule makenewtonschedule(uint32_t start, uint32_t target, uint32_t margin);

} // namespace vastreal_internal
