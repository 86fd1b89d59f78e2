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
