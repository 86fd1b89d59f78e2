// The Borweins' quartic iteration: the step count and the report lines.
#include "program/borwein.h"

#include "pirun.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

namespace {

// The estimates for radix 10 are 1.2, 8.8, 41.0, 171.3, 694.7, 2789.7, 11171.9: the first n
// whose estimate reaches digits, or reaches the fraction digits kept (whole limbs after the
// integer one) plus a margin of 27 nats (11.7 digits), whichever is later.
TEST(Borwein, StepCountInRadixTen) {
  struct stepcase {
    uint32_t digits;
    int32_t steps;
  };
  for (const stepcase& c :
       {stepcase{1, 2}, stepcase{9, 2}, stepcase{39, 3}, stepcase{41, 3}, stepcase{694, 5},
        stepcase{1000, 5}, stepcase{11171, 6}, stepcase{11172, 7}})
    EXPECT_EQ(borweinsteps(c.digits), c.steps) << c.digits << " digits";
}

TEST(Borwein, ReportLines) {
  pirun run = rundiduze(1000, 2, 10);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> patterns = {"Using the Borweins' quartic iteration",
                                       "Total 5 iterations", "Initial values" + TOOK};
  for (int i = 1; i <= 5; ++i) patterns.push_back("Iteration " + std::to_string(i) + TOOK);
  patterns.push_back("Final inverse" + TOOK);
  patterns.push_back(TOTALLINE);
  expectlines(reportafterstart(run.err), patterns);
}

} // namespace
