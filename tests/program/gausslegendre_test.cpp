// The Gauss-Legendre iteration: the step count and the report lines.
#include "program/gausslegendre.h"

#include "pirun.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

namespace {

// The estimates for radix 10 are 1.2, 3.7, 8.8, 19.4, 41.0, 84.3, 171.3, 345.7, 694.7, 1392.9:
// the first n whose estimate reaches digits, or reaches the fraction digits kept (whole limbs
// after the integer one) plus a margin of 27 nats (11.7 digits), whichever is later.
TEST(GaussLegendre, StepCountInRadixTen) {
  struct stepcase {
    uint32_t digits;
    int32_t steps;
  };
  for (const stepcase& c :
       {stepcase{1, 3}, stepcase{19, 3}, stepcase{20, 4}, stepcase{39, 5}, stepcase{41, 5},
        stepcase{694, 9}, stepcase{695, 9}, stepcase{1000, 9}, stepcase{1393, 10}})
    EXPECT_EQ(gausslegendresteps(c.digits), c.steps) << c.digits << " digits";
}

TEST(GaussLegendre, ReportLines) {
  pirun run = rundiduze(1000, 1, 10);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> patterns = {"Using the Gauss-Legendre iteration", "Total 9 iterations",
                                       "Initial values" + TOOK};
  for (int i = 1; i <= 9; ++i) patterns.push_back("Iteration " + std::to_string(i) + TOOK);
  patterns.push_back("Final value" + TOOK);
  patterns.push_back(TOTALLINE);
  expectlines(reportafterstart(run.err), patterns);
}

} // namespace
