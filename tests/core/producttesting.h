// Test helpers for products and quotients of records: random limbs, the truncated record that
// an exact GMP value gives, and a record comparison that names the first differing limb.
#pragma once

#include "core/recordtesting.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

using limbs = std::vector<uint64_t>;

// n random limbs below Base with non-zero first and last limbs (n >= 1).
inline limbs randomlimbs(std::mt19937_64& random, uint32_t n) {
  std::uniform_int_distribution<uint64_t> limb(0, Base - 1), nonzero(1, Base - 1);
  limbs v(n);
  for (auto& x : v) x = limb(random);
  v.front() = nonzero(random);
  v.back() = nonzero(random);
  return v;
}

// The record a truncating product or quotient must give: value sign * x * Base^offset (x > 0),
// cut to its leading prec limbs, without trailing zeros, located by size.
inline recordimage truncated(int32_t sign, const mpz_t x, int64_t offset, uint32_t prec) {
  limbs v = mpztolimbs(x);
  const int32_t exp = static_cast<int32_t>(static_cast<int64_t>(v.size()) + offset);
  if (v.size() > prec) v.resize(prec);
  while (!v.empty() && v.back() == 0) v.pop_back();
  const int32_t location = v.size() > Memorytreshold ? DISK : MEMORY;
  return {sign, exp, prec, location, v};
}

// The integer formed by the first n limbs of a record.
inline void leadinglimbs(mpz_t out, vrstruct* r, uint32_t n) {
  basepowers powers;
  const limbs v = readwords(r, 0, n);
  limbstompz(out, v.data(), v.size(), powers);
}

// The record of a cut product by transforms of a and b (its limbs more than rsize + 2 columns):
// with P the exact product of the limbs that take part (each operand's first min(size, p)), h =
// rsize + 2, c = (its columns) - h and L the value of the columns below c, the limbs of
// floor(P / Base^c) - floor(L / Base^c), cut to the precision p.
inline recordimage cutproduct(vrstruct* a, vrstruct* b) {
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t ua = std::min(a->size, p), ub = std::min(b->size, p);
  const uint32_t rsize = std::min(ua + ub, p);
  const uint32_t columns = ua + ub - 1;
  const uint32_t h = rsize + 2;
  const uint32_t below = columns - h;
  // P, and L = the sum over a's limbs of a_i Base^(ua - 1 - i) times b's limbs from h - i on.
  const limbs av = readwords(a, 0, ua), bv = readwords(b, 0, ub);
  basepowers powers;
  gmpint x, y, low, tail, term, scale;
  limbstompz(x.v, av.data(), ua, powers);
  limbstompz(y.v, bv.data(), ub, powers);
  mpz_mul(x.v, x.v, y.v);
  for (uint32_t i = 0; i < ua; ++i) {
    const uint32_t from = h > i ? h - i : 0;
    if (from >= ub) continue;
    limbstompz(tail.v, bv.data() + from, ub - from, powers);
    mpz_mul_ui(term.v, tail.v, av[i]);
    mpz_ui_pow_ui(scale.v, Base, ua - 1 - i);
    mpz_addmul(low.v, term.v, scale.v);
  }
  mpz_ui_pow_ui(scale.v, Base, below);
  mpz_fdiv_q(x.v, x.v, scale.v);
  mpz_fdiv_q(low.v, low.v, scale.v);
  mpz_sub(x.v, x.v, low.v);
  const int64_t offset = int64_t{a->exp} - ua + int64_t{b->exp} - ub + below;
  return truncated(a->sign * b->sign, x.v, offset, p);
}

// Equal images, or where they first differ.
inline testing::AssertionResult sameimage(const recordimage& got, const recordimage& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.limbs.size() && i < want.limbs.size() && got.limbs[i] == want.limbs[i]) ++i;
  auto failure = testing::AssertionFailure();
  failure << "\n  got  " << got << "\n  want " << want;
  if (i < got.limbs.size() || i < want.limbs.size()) {
    failure << "\n  first difference at limb " << i << ": got "
            << (i < got.limbs.size() ? std::to_string(got.limbs[i]) : "none") << ", want "
            << (i < want.limbs.size() ? std::to_string(want.limbs[i]) : "none");
  }
  return failure;
}

// Small settings: threshold 8 limbs, blocks of 4, workspace of 32 words, so that chunk borders
// and disk paths run on a few dozen limbs. No scratch file may outlive a test.
class smallsettings : public testing::Test {
protected:
  void SetUp() override {
    restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
    ASSERT_EQ(Maxblocksize, 32u);
  }
  void TearDown() override {
    EXPECT_EQ(livescratchfiles(), 0) << "a scratch file was left behind";
    restartsettings();
  }
};
