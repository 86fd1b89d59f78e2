// The doubling schedule of the Newton iterations: a table of schedules up to 2^32 - 1 digits,
// and its invariants over targets across the whole 32-bit range.
#include "number/newtonschedule.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vastreal_internal;

namespace {

// Schedules by hand: with start s and K steps, settle is the largest k with
// (s 2^(K-k) - margin) 2^k >= target.
TEST(NewtonSchedule, Table) {
  struct schedulecase {
    uint32_t start, target, margin;
    uint32_t steps, settle, repeated;
    uint32_t lastprecision, firsthalf; // precision[steps - 1]; the first step cut to half
  };
  const schedulecase cases[] = {
      // 38 2^15 = 1245184 - 38 2^k >= 10^6 up to k = 12.
      {38, 1000000, 38, 15, 12, 2, 1000000, 3},
      // 3e9: 27 steps (32-bit doublings counted 29); 38 2^27 - 38 2^25 >= 3e9.
      {38, 3000000000u, 38, 27, 25, 1, 3000000000u, 2},
      // 2^32 - 1: the step before the last one works at 38 2^26 > 2^31 digits.
      {38, 4294967295u, 38, 27, 24, 2, 4294967295u, 3},
      // 4e9, beyond where the 32-bit loop never ended.
      {38, 4000000000u, 38, 27, 24, 2, 4000000000u, 3},
      {57, 4294967295u, 114, 27, 24, 2, 4294967295u, 3},
      // A target reached exactly by the doublings leaves no room for a wrong digit: no settling.
      {19, 19456, 38, 10, 0, 9, 19456, 10},
      // Without margin every step may be cut.
      {1, 4294967295u, 0, 32, 32, 32, 4294967295u, 0},
      // The start already reaches the target: no step.
      {100, 50, 38, 0, 0, 0, 0, 0},
      {57, 57, 38, 0, 0, 0, 0, 0},
  };
  for (const schedulecase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.target) + " margin " +
                 std::to_string(c.margin));
    const newtonschedule s = makenewtonschedule(c.start, c.target, c.margin);
    EXPECT_EQ(s.steps, c.steps);
    EXPECT_EQ(s.settle, c.settle);
    EXPECT_EQ(s.repeated, c.repeated);
    if (s.steps == 0) continue;
    EXPECT_EQ(s.precision[s.steps - 1], c.lastprecision);
    EXPECT_EQ(s.steps - s.settle, c.firsthalf);
  }
  // Step precisions of the first row: 76, 152, ... 622592, then the target.
  const newtonschedule s = makenewtonschedule(38, 1000000, 38);
  for (uint32_t j = 0; j + 1 < s.steps; ++j) EXPECT_EQ(s.precision[j], 38u << (j + 1)) << j;
  EXPECT_EQ(s.correction[2], 0u);
  EXPECT_EQ(s.correction[3], 304u);
  EXPECT_EQ(s.correction[14], 622592u);
}

// For every target: the doublings just reach it, each step's precision is the previous one
// doubled (the last cut to the target), every correction cut to half is the previous step's
// precision, and the settling point satisfies its bound while one step more would not.
TEST(NewtonSchedule, InvariantsUpToTheLargestTarget) {
  for (uint32_t start : {1u, 15u, 19u, 38u, 57u, 126u, 1000000u}) {
    for (uint64_t t = 1; t <= UINT32_MAX; t = t * 3 + 1) {
      for (uint64_t target : {t, UINT32_MAX - t + 1}) {
        const uint32_t margin = 2 * 19;
        const newtonschedule s = makenewtonschedule(start, static_cast<uint32_t>(target), margin);
        SCOPED_TRACE(std::to_string(start) + " -> " + std::to_string(target));
        ASSERT_LE(s.steps, MAXNEWTONSTEPS);
        const uint64_t reach = uint64_t{start} << s.steps;
        EXPECT_GE(reach, target);
        if (s.steps > 0) {
          EXPECT_LT(reach / 2, target);
        }
        uint64_t previous = start;
        for (uint32_t j = 0; j < s.steps; ++j) {
          EXPECT_EQ(s.precision[j], std::min<uint64_t>(2 * previous, target)) << j;
          const bool half = j >= s.steps - s.settle;
          EXPECT_EQ(s.correction[j], half ? previous : 0) << j;
          previous = s.precision[j];
        }
        auto holds = [&](uint32_t k) {
          const uint64_t at = uint64_t{start} << (s.steps - k);
          return k == 0 || (at >= margin && (at - margin) << k >= target);
        };
        EXPECT_TRUE(holds(s.settle));
        if (s.settle < s.steps) {
          EXPECT_FALSE(holds(s.settle + 1));
        }
      }
    }
  }
}

} // namespace
