// Exact binary splitting of short ranges: T, Q and P of one to a few hundred terms against the
// exact integers of their definitions formed with GMP, in the radix with the largest Base (10),
// the smallest (31) and radix 2; the work units in seriessplit's order; the refusal where the
// values would need more limbs than the precision.
#include "number/exactsplit.h"

#include "number/seriestesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vastreal_internal;

TEST(Exactsplit, MatchesTheDefinitions) {
  struct range {
    uint32_t n1, n2;
  };
  const range ranges[] = {{0, 1},
                          {0, 4},
                          {1, 2},
                          {5, 8},
                          {6, 7},
                          {70509, 70513},
                          {1, 5},
                          {0, 5},
                          {3, 20},
                          {1000, 1064},
                          {0, 128},
                          {35000, 35129},
                          {99999998, 100000001},
                          {468000000, 468000004},
                          {468000000, 468000100}};
  constexpr uint32_t PREC = 100000;
  for (int32_t radix : {10, 31, 2}) {
    radixguard guard(radix);
    for (const range& r : ranges) {
      const std::string what = "radix " + std::to_string(radix) + ", terms " +
                               std::to_string(r.n1) + " to " + std::to_string(r.n2);
      series want;
      definitions(want, r.n1, r.n2);
      vastreal t, q, p;
      counted.clear();
      ASSERT_TRUE(exactsplit(r.n1, r.n2, PREC, t, q, &p, count)) << what;
      expectvalue(t, want.t.v, PREC, what + ", T");
      expectvalue(q, want.q.v, PREC, what + ", Q");
      expectvalue(p, want.p.v, PREC, what + ", P");
      std::vector<uint32_t> units;
      binsplitunits(r.n1, r.n2, units);
      EXPECT_EQ(counted, units) << what;
      vastreal t2, q2;
      ASSERT_TRUE(exactsplit(r.n1, r.n2, PREC, t2, q2, nullptr, count)) << what;
      expectvalue(t2, want.t.v, PREC, what + ", T without P");
      expectvalue(q2, want.q.v, PREC, what + ", Q without P");
    }
  }
}

// Four terms from 10^6 on need eight limbs for Q and five for P: below their estimate and the
// margin the precision could have cut a product, and nothing is formed or counted.
TEST(Exactsplit, RefusesWhatThePrecisionCouldCut) {
  vastreal t, q, p;
  counted.clear();
  EXPECT_FALSE(exactsplit(1000000, 1000004, 15, t, q, &p, count));
  EXPECT_EQ(t.vr, nullptr);
  EXPECT_EQ(q.vr, nullptr);
  EXPECT_EQ(p.vr, nullptr);
  EXPECT_TRUE(counted.empty());
  EXPECT_TRUE(exactsplit(1000000, 1000004, 19, t, q, &p, count));
  EXPECT_EQ(counted, std::vector<uint32_t>{12});
}
