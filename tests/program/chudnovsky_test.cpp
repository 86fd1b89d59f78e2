// Chudnovsky binary splitting: the term count, the progress and timing lines, the assertion.
#include "program/chudnovsky.h"

#include "pirun.h"

#include <gtest/gtest.h>

using namespace vastreal_internal;

namespace {

const std::string METHODLINE = "Using the Chudnovsky brothers' binary splitting algorithm";

// ln(10) digits 0.0306237 truncated, or more where the fraction digits kept (whole limbs after
// the integer one) and a margin of 27 nats need more: 1730 digits keep 1729 fraction digits,
// which 122 terms (1730.07 digits) would reach with too little to spare.
TEST(Chudnovsky, TermCountInRadixTen) {
  EXPECT_EQ(chudnovskyterms(1), 0u);
  EXPECT_EQ(chudnovskyterms(14), 0u);
  EXPECT_EQ(chudnovskyterms(15), 1u);
  EXPECT_EQ(chudnovskyterms(19), 1u);
  EXPECT_EQ(chudnovskyterms(1000), 70u);
  EXPECT_EQ(chudnovskyterms(1730), 122u);
  EXPECT_EQ(chudnovskyterms(1000000), 70513u);
}

// The percentages are written in place (carriage returns) and replaced by the line that
// begins "100% complete, took"; 1 digit (M = 0) writes none, 19 digits (M = 1, a total of one
// unit and four done) write 400.
TEST(Chudnovsky, ReportLines) {
  struct reportcase {
    uint32_t digits;
    std::string percentages;
  };
  for (const reportcase& c : {reportcase{1, ""}, reportcase{19, "400% complete\r"},
                              reportcase{1000, "([0-9]+% complete\r)+"}}) {
    SCOPED_TRACE(c.digits);
    pirun run = rundiduze(c.digits, 0, 10);
    ASSERT_EQ(run.status, 0) << run.err;
    expectlines(reportafterstart(run.err), {METHODLINE, c.percentages + "100% complete," + TOOK,
                                            "Final value" + TOOK, TOTALLINE});
  }
}

TEST(Chudnovsky, PercentagesGrowAndEndAtOrAboveHundred) {
  pirun run = rundiduze(1000, 0, 10);
  ASSERT_EQ(run.status, 0) << run.err;
  std::regex percentage("([0-9]+)% complete\r");
  int last = 0;
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), percentage);
       it != std::sregex_iterator(); ++it) {
    int value = std::stoi((*it)[1]);
    EXPECT_GT(value, last);
    last = value;
  }
  EXPECT_GE(last, 100);
  EXPECT_LE(last, 110);
}

TEST(ChudnovskyDeathTest, EmptyRangeStops) {
  vastreal t, q;
  EXPECT_DEATH(binsplit(5, 5, t, q, nullptr), "Assertion failed at diduze line [0-9]+: N1 != N2");
}

} // namespace
