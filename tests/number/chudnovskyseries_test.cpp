// The Chudnovsky series' splitting on handles: T, Q and P against the GMP integers of their
// definitions, from exact constants (the library's pi) and from constants at a precision that
// holds the values (the program's), through the exact-integer ranges, the leaves on handles
// (radix 31 past 1.44e9 terms, where a(n) reaches Base and the exact leaves refuse) and the joins
// of long ranges; the work units in order; the same records on every thread count; the term
// count; the empty range.
#include "number/chudnovskyseries.h"

#include "config/settings.h"
#include "number/seriestesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

TEST(Chudnovskyseries, SplitMatchesTheDefinitions) {
  struct splitcase {
    int32_t radix;
    uint32_t n1, n2;
    uint32_t digits; // precision of the constants, EXACT or enough for every value
  };
  const splitcase cases[] = {
      {10, 0, 1, EXACT},
      {10, 0, 5, EXACT},
      {10, 0, 3000, EXACT}, // joins of long exact operands, from shared transforms
      {16, 100, 700, EXACT},
      {7, 0, 1000, 200000},
      {31, 1500000000, 1500000001, EXACT},
      {31, 1500000000, 1500000004, EXACT},
      {31, 1500000000, 1500000013, EXACT},
      {31, 1500000000, 1500000013, 2000},
      {10, 0, 3000, 500000},
  };
  for (const splitcase& c : cases) {
    radixguard guard(c.radix);
    const std::string what = "radix " + std::to_string(c.radix) + ", terms " +
                             std::to_string(c.n1) + " to " + std::to_string(c.n2) + ", precision " +
                             std::to_string(c.digits);
    series want;
    recurrence(want, c.n1, c.n2);
    const seriesconstants k = makeseriesconstants(c.digits);
    const uint32_t prec = k.one.vr->prec;
    vastreal t, q, p;
    counted.clear();
    seriessplit(k, c.n1, c.n2, t, q, &p, count);
    expectvalue(t, want.t.v, prec, what + ", T");
    expectvalue(q, want.q.v, prec, what + ", Q");
    expectvalue(p, want.p.v, prec, what + ", P");
    std::vector<uint32_t> units;
    binsplitunits(c.n1, c.n2, units);
    expectcounted(units, what);
    vastreal t2, q2;
    seriessplit(k, c.n1, c.n2, t2, q2, nullptr, nullptr);
    expectvalue(t2, want.t.v, prec, what + ", T without P");
    expectvalue(q2, want.q.v, prec, what + ", Q without P");
  }
}

// The halves of long ranges split at once on several threads give the records of one thread,
// limb for limb, where the precision cuts the values too (the cuts are the same).
TEST(Chudnovskyseries, SameRecordsOnEveryThreadCount) {
  struct threadcase {
    int32_t radix;
    uint32_t n1, n2;
    uint32_t digits;
  };
  const threadcase cases[] = {
      {10, 0, 5000, 40000}, // cut from the second level down
      {7, 0, 2100, EXACT},
      {16, 3000, 6000, 30000},
  };
  const uint32_t before = NProcessors;
  for (const threadcase& c : cases) {
    radixguard guard(c.radix);
    const seriesconstants k = makeseriesconstants(c.digits);
    std::vector<recordimage> first;
    for (uint32_t threads : {1u, 2u, 3u, 4u}) {
      NProcessors = threads;
      const std::string what = "radix " + std::to_string(c.radix) + ", terms " +
                               std::to_string(c.n1) + " to " + std::to_string(c.n2) + ", " +
                               std::to_string(threads) + " threads";
      vastreal t, q, p, t2, q2;
      seriessplit(k, c.n1, c.n2, t, q, &p, nullptr);
      seriessplit(k, c.n1, c.n2, t2, q2, nullptr, nullptr);
      const std::vector<recordimage> got = {imageof(t.vr), imageof(q.vr), imageof(p.vr),
                                            imageof(t2.vr), imageof(q2.vr)};
      if (first.empty()) first = got;
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], first[i]) << what << ", value " << i << " (T, Q, P, T and Q without P)";
    }
  }
  NProcessors = before;
}

// N = trunc(nats * 0.03062369749669182): 100 decimal digits take 8 terms (N = 7), 1000 take 71.
TEST(Chudnovskyseries, TermCount) {
  EXPECT_EQ(seriesterms(std::log(10.0) * 100), 7u);
  EXPECT_EQ(seriesterms(std::log(10.0) * 1000), 70u);
  EXPECT_EQ(seriesterms(std::log(10.0) * 14), 0u);
}

TEST(ChudnovskyseriesDeathTest, EmptyRangeStops) {
  const seriesconstants k = makeseriesconstants(EXACT);
  vastreal t, q;
  EXPECT_DEATH(seriessplit(k, 5, 5, t, q, nullptr, nullptr),
               "Assertion failed at vrfunc line [0-9]+: N1 != N2");
}

} // namespace
