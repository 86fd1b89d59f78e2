// Binary-splitting leaves: T, Q and P of one to four terms against the exact integers of their
// definitions formed with GMP, in the radix with the largest Base (10), the smallest (31) and
// radix 2; the refusal where the values would need more limbs than the precision.
#include "program/seriesleaf.h"

#include "core/recordtesting.h"

#include <gtest/gtest.h>

#include <string>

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

class radixguard {
public:
  explicit radixguard(int32_t radix) { selectbase(radix); }
  ~radixguard() { selectbase(10); }
};

} // namespace

TEST(Seriesleaf, MatchesTheDefinitions) {
  struct range {
    uint32_t n1, n2;
  };
  const range ranges[] = {{0, 1},
                          {0, 4},
                          {1, 2},
                          {5, 8},
                          {6, 7},
                          {70509, 70513},
                          {99999998, 100000001},
                          {1, 5},
                          {468000000, 468000004}};
  constexpr uint32_t PREC = 100;
  for (int32_t radix : {10, 31, 2}) {
    radixguard guard(radix);
    for (const range& r : ranges) {
      const std::string what = "radix " + std::to_string(radix) + ", terms " +
                               std::to_string(r.n1) + " to " + std::to_string(r.n2);
      series want;
      definitions(want, r.n1, r.n2);
      vastreal t, q, p;
      ASSERT_TRUE(seriesleaf(r.n1, r.n2, PREC, t, q, &p)) << what;
      expectvalue(t, want.t.v, PREC, what + ", T");
      expectvalue(q, want.q.v, PREC, what + ", Q");
      expectvalue(p, want.p.v, PREC, what + ", P");
      vastreal t2, q2;
      ASSERT_TRUE(seriesleaf(r.n1, r.n2, PREC, t2, q2, nullptr)) << what;
      expectvalue(t2, want.t.v, PREC, what + ", T without P");
    }
  }
}

// Four terms from 10^6 on need eight limbs for Q and five for P: below 15 limbs the
// precision would have cut a product, and the leaf leaves the handles alone.
TEST(Seriesleaf, RefusesWhatThePrecisionWouldCut) {
  vastreal t, q, p;
  EXPECT_FALSE(seriesleaf(1000000, 1000004, 8, t, q, &p));
  EXPECT_EQ(t.vr, nullptr);
  EXPECT_EQ(q.vr, nullptr);
  EXPECT_EQ(p.vr, nullptr);
  EXPECT_FALSE(seriesleaf(1000000, 1000004, 14, t, q, &p));
  EXPECT_TRUE(seriesleaf(1000000, 1000004, 15, t, q, &p));
}
