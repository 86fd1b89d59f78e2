// The doubling schedule of the Newton iterations (see the header for its invariant).
#include "number/newtonschedule.h"

#include "config/assertion.h"

#include <algorithm>

using namespace vastreal_internal;

newtonschedule vastreal_internal::makenewtonschedule(uint32_t start, uint32_t target, uint32_t margin) {
  vrassert(start > 0, SOURCE_VRFUNC, "start > 0");
  newtonschedule s;

  // 1. The doublings: the least K with start 2^K >= target.
  for (uint64_t reach = start; reach < target; reach *= 2) ++s.steps;

  // 2. The settling point. t 2^k stays at start 2^steps < 2 target < 2^33, so the shifted value
  // fits 64 bits.
  s.settle = s.steps;
  for (uint64_t t = start; s.settle > 0 && (t < margin || ((t - margin) << s.settle) < target);
       t *= 2)
    --s.settle;

  // 3. Each step's precision and correction; the half-precision steps are the last settle ones.
  for (uint32_t j = 0; j < s.steps; ++j) {
    const uint64_t reach = uint64_t{start} << (j + 1);
    s.precision[j] = static_cast<uint32_t>(std::min<uint64_t>(reach, target));
    s.correction[j] = j >= s.steps - s.settle ? static_cast<uint32_t>(reach / 2) : 0;
  }
  s.repeated = s.settle < s.steps ? s.steps - 1 - s.settle : s.steps;
  return s;
}
