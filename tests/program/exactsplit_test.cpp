// Exact binary splitting of short ranges: T, Q and P of one to a few hundred terms against the
// exact integers of their definitions formed with GMP, in the radix with the largest Base (10),
// the smallest (31) and radix 2; the work units in binsplit's order; the refusal where the values
// would need more limbs than the precision.
#include "program/exactsplit.h"

#include "core/recordtesting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// p(n), q(n) and a(n) of the series (p(0) = q(0) = 1).
void termp(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 1);
  if (n == 0) return;
  mpz_mul_ui(out, out, 6 * n - 1);
  mpz_mul_ui(out, out, 2 * n - 1);
  mpz_mul_ui(out, out, 6 * n - 5);
}

void termq(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 1);
  if (n == 0) return;
  mpz_set_ui(out, 10939058860032000ul);
  for (int i = 0; i < 3; ++i) mpz_mul_ui(out, out, n);
}

void terma(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 545140134ul);
  mpz_mul_ui(out, out, n);
  mpz_add_ui(out, out, 13591409ul);
  if (n % 2 == 1) mpz_neg(out, out);
}

// T, Q and P over n1 <= n < n2 by their sums and products.
struct series {
  gmpint t, q, p;
};

void definitions(series& s, unsigned long n1, unsigned long n2) {
  gmpint x, y;
  mpz_set_ui(s.p.v, 1);
  mpz_set_ui(s.q.v, 1);
  for (unsigned long n = n1; n < n2; ++n) {
    termq(x.v, n);
    mpz_mul(s.q.v, s.q.v, x.v);
  }
  mpz_set_ui(s.t.v, 0);
  for (unsigned long n = n1; n < n2; ++n) {
    termp(x.v, n);
    mpz_mul(s.p.v, s.p.v, x.v);
    terma(x.v, n);
    mpz_mul(x.v, x.v, s.p.v);
    for (unsigned long m = n + 1; m < n2; ++m) {
      termq(y.v, m);
      mpz_mul(x.v, x.v, y.v);
    }
    mpz_add(s.t.v, s.t.v, x.v);
  }
}

void expectvalue(const vastreal& got, const mpz_t want, uint32_t prec, const std::string& what) {
  ASSERT_NE(got.vr, nullptr) << what;
  EXPECT_TRUE(isnormalised(got.vr)) << what;
  EXPECT_EQ(got.vr->prec, prec) << what;
  gmpint value;
  scaledvalue(value.v, got.vr, 0);
  EXPECT_EQ(mpz_cmp(value.v, want), 0) << what << ": got " << mpz_get_str(nullptr, 10, value.v)
                                       << ", want " << mpz_get_str(nullptr, 10, want);
}

// The work units as binsplit counts them, in its order.
std::vector<uint32_t> counted;

void count(uint32_t units) {
  counted.push_back(units);
}

void binsplitunits(uint32_t n1, uint32_t n2, std::vector<uint32_t>& units) {
  const uint32_t d = n2 - n1;
  if (d <= 4) {
    const uint32_t leaf[] = {0, 1, 4, 8, 12};
    units.push_back(leaf[d]);
    return;
  }
  const uint32_t mid = (n1 + n2) / 2;
  binsplitunits(n1, mid, units);
  binsplitunits(mid, n2, units);
  units.push_back(d);
}

} // namespace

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
