// The Chudnovsky series in GMP integers, from the definitions of its terms and sums, for the
// tests of the series' splitting on handles and in exact integers.
#pragma once

#include "config/threadpool.h"
#include "core/recordtesting.h"
#include "number/vastreal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace vastreal_internal;

// p(n), q(n) and a(n) of the series (p(0) = q(0) = 1).
inline void termp(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 1);
  if (n == 0) return;
  mpz_mul_ui(out, out, 6 * n - 1);
  mpz_mul_ui(out, out, 2 * n - 1);
  mpz_mul_ui(out, out, 6 * n - 5);
}

inline void termq(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 1);
  if (n == 0) return;
  mpz_set_ui(out, 10939058860032000ul);
  for (int i = 0; i < 3; ++i) mpz_mul_ui(out, out, n);
}

inline void terma(mpz_t out, unsigned long n) {
  mpz_set_ui(out, 545140134ul);
  mpz_mul_ui(out, out, n);
  mpz_add_ui(out, out, 13591409ul);
  if (n % 2 == 1) mpz_neg(out, out);
}

// T, Q and P over n1 <= n < n2 by their sums and products.
struct series {
  gmpint t, q, p;
};

inline void definitions(series& s, unsigned long n1, unsigned long n2) {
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

// The same sums by the recurrence over the terms, T_m = T_(m-1) q(m) + a(m) P_m: linear in the
// count of terms, for long ranges.
inline void recurrence(series& s, unsigned long n1, unsigned long n2) {
  gmpint x;
  mpz_set_ui(s.p.v, 1);
  mpz_set_ui(s.q.v, 1);
  mpz_set_ui(s.t.v, 0);
  for (unsigned long n = n1; n < n2; ++n) {
    termp(x.v, n);
    mpz_mul(s.p.v, s.p.v, x.v);
    termq(x.v, n);
    mpz_mul(s.q.v, s.q.v, x.v);
    mpz_mul(s.t.v, s.t.v, x.v);
    terma(x.v, n);
    mpz_addmul(s.t.v, x.v, s.p.v);
  }
}

// got holds want with precision prec limbs.
inline void expectvalue(const vastreal& got, const mpz_t want, uint32_t prec,
                        const std::string& what) {
  ASSERT_NE(got.vr, nullptr) << what;
  EXPECT_TRUE(isnormalised(got.vr)) << what;
  EXPECT_EQ(got.vr->prec, prec) << what;
  gmpint value;
  scaledvalue(value.v, got.vr, 0);
  EXPECT_EQ(mpz_cmp(value.v, want), 0) << what << ": got " << mpz_get_str(nullptr, 10, value.v)
                                       << ", want " << mpz_get_str(nullptr, 10, want);
}

// The work units as seriessplit counts them, in its order (from several threads at once when
// NProcessors is above 1).
inline std::vector<uint32_t> counted;
inline std::mutex countedlock;

inline void count(uint32_t units) {
  const std::lock_guard<std::mutex> hold(countedlock);
  counted.push_back(units);
}

// The units counted are want: in want's order on one thread; on several, where the halves of
// long ranges finish in any order, the same units.
inline void expectcounted(std::vector<uint32_t> want, const std::string& what) {
  std::vector<uint32_t> got = counted;
  if (poolthreads() > 1) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  EXPECT_EQ(got, want) << what;
}

inline void binsplitunits(uint32_t n1, uint32_t n2, std::vector<uint32_t>& units) {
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
