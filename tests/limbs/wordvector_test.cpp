// Word-vector arithmetic: edge cases per radix (10; 2 with Base = 2^63; 3; 36 with an
// unnormalised Base) and random cross-checks against GMP.
#include "limbs/wordvector.h"

#include "config/radix.h"
#include "limbs/divstep.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using words = std::vector<uint64_t>;
constexpr uint64_t ALLONES = ~uint64_t{0};
constexpr uint64_t SENTINEL = 0x5A5A5A5A5A5A5A5Aull;

// An mpz_t that frees itself.
struct bignum {
  mpz_t z;
  bignum() { mpz_init(z); }
  ~bignum() { mpz_clear(z); }
  bignum(const bignum&) = delete;
  bignum& operator=(const bignum&) = delete;
};

// The value of a limb vector in radix Base, most significant limb first.
void fromlimbs(mpz_t z, const words& v) {
  mpz_set_ui(z, 0);
  for (uint64_t x : v) {
    mpz_mul_ui(z, z, Base);
    mpz_add_ui(z, z, x);
  }
}

// The low n limbs of z in radix Base; z keeps the part above them.
words tolimbs(mpz_t z, size_t n) {
  words v(n);
  for (size_t i = n; i-- > 0;) v[i] = mpz_fdiv_q_ui(z, z, Base);
  return v;
}

// z as one word; requires 0 <= z < 2^64.
uint64_t toword(const mpz_t z) {
  EXPECT_GE(mpz_sgn(z), 0);
  EXPECT_LE(mpz_sizeinbase(z, 2), 64u);
  return mpz_get_ui(z);
}

std::string show(const words& v) {
  std::ostringstream s;
  s << "{";
  for (size_t i = 0; i < v.size(); ++i) s << (i ? ", " : "") << v[i];
  s << "}";
  return s.str();
}

// Names the first differing index, with both words.
testing::AssertionResult samewords(const words& expected, const words& got) {
  if (expected.size() != got.size())
    return testing::AssertionFailure()
           << "size expected " << expected.size() << " got " << got.size();
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != got[i])
      return testing::AssertionFailure() << "n " << expected.size() << " index " << i
                                         << " expected " << expected[i] << " got " << got[i];
  return testing::AssertionSuccess();
}

// Random limbs below Base, often 0 or Base - 1 so that carries and borrows run far.
words randomlimbs(std::mt19937_64& rng, size_t n, uint64_t top) {
  words v(n);
  const int mode = static_cast<int>(rng() % 4);
  for (auto& x : v) {
    const uint64_t pick = rng() % 8;
    if (mode == 1 && pick < 6)
      x = top - 1;
    else if (mode == 2 && pick < 6)
      x = 0;
    else
      x = rng() % top;
  }
  return v;
}

// A random divisor: tiny, near a power of two, near Base, or any word.
uint64_t randomdivisor(std::mt19937_64& rng) {
  switch (rng() % 5) {
  case 0:
    return 1 + rng() % 40;
  case 1: {
    const uint64_t d = (uint64_t{1} << (rng() % 64)) + (rng() % 3) - 1;
    return d ? d : 1;
  }
  case 2:
    return Base - rng() % 3 + 1;
  case 3:
    return ALLONES - rng() % 3;
  default:
    return rng() | 1;
  }
}

class WordVector : public testing::TestWithParam<int32_t> {
protected:
  void SetUp() override { selectbase(GetParam()); }
  void TearDown() override { selectbase(10); }
};

INSTANTIATE_TEST_SUITE_P(Radix, WordVector, testing::Values(10, 2, 3, 36),
                         [](const testing::TestParamInfo<int32_t>& p) {
                           return "radix" + std::to_string(p.param);
                         });

// Count 0 writes nothing and hands back the carry, borrow or remainder given.
TEST_P(WordVector, CountZeroWritesNothing) {
  uint64_t dst[1] = {SENTINEL};
  const uint64_t one[1] = {1};
  EXPECT_EQ(binadd(dst, one, 0, 0), 0u);
  EXPECT_EQ(binsub(dst, one, 0, 0), 0u);
  EXPECT_EQ(binmul(dst, one, 7, 0), 0u);
  EXPECT_EQ(bindiv(dst, one, 7, 0), 0u);
  EXPECT_EQ(binshr(dst, one, 0), 0);
  EXPECT_EQ(bincmp(dst, one, 0), 0);
  EXPECT_EQ(radixadd(dst, one, one, 0, 1), 1u);
  EXPECT_EQ(radixsub(dst, nullptr, one, 0, 1), 1u);
  EXPECT_EQ(radixmuladd(dst, one, nullptr, 5, 0, Base - 1), Base - 1);
  EXPECT_EQ(radixdiv(dst, nullptr, 9, 0, 8), 8u);
  EXPECT_EQ(dst[0], SENTINEL);
}

// Carries and borrows run through whole vectors of Base - 1 or of zeros.
TEST_P(WordVector, CarriesRunThroughWholeVectors) {
  const uint64_t top = Base - 1;
  struct step {
    const char* name;
    words a;
    bool hasa;
    words b;
    bool hasb;
    uint64_t c;
    bool subtract;
    words expected;
    uint64_t carry;
  };
  // The long cases run through the grouped loops as well as the single-limb ones.
  const words tops(13, top), zeros(13, 0);
  words one = zeros;
  one.back() = 1;
  const step table[] = {
      {"add, no addend", {top, top, top}, true, {}, false, 1, false, {0, 0, 0}, 1},
      {"add, no addend, long", tops, true, {}, false, 1, false, zeros, 1},
      {"add, both top, long", tops, true, tops, true, 1, false, tops, 1},
      {"add, top plus one, long", tops, true, one, true, 0, false, zeros, 1},
      {"sub, no minuend, zeros, long", {}, false, zeros, true, 1, true, tops, 1},
      {"sub, zero minus top, long", zeros, true, tops, true, 1, true, zeros, 1},
      {"sub, no minuend, one, long", {}, false, one, true, 0, true, tops, 1},
      {"add, both top", {top, top, top}, true, {top, top, top}, true, 1, false, {top, top, top}, 1},
      {"add, stops", {5, top, top}, true, {}, false, 1, false, {6, 0, 0}, 0},
      {"add, top plus one", {top, top}, true, {0, 1}, true, 0, false, {0, 0}, 1},
      {"add, carry-in high bits ignored", {3}, true, {4}, true, uint64_t{1} << 32, false, {7}, 0},
      {"sub, no minuend", {}, false, {1}, true, 0, true, {top}, 1},
      {"sub, no minuend, zeros", {}, false, {0, 0, 0}, true, 1, true, {top, top, top}, 1},
      {"sub, neither", {}, false, {}, false, 1, true, {top, top}, 1},
      {"sub, neither, no borrow", {}, false, {}, false, 0, true, {0, 0}, 0},
      {"sub, no subtrahend", {7, 0, 0}, true, {}, false, 1, true, {6, top, top}, 0},
      {"sub, zero minus top", {0, 0}, true, {top, top}, true, 1, true, {0, 0}, 1},
      {"sub, equal", {top, 3}, true, {top, 3}, true, 0, true, {0, 0}, 0},
  };
  for (const step& s : table) {
    const size_t n = s.expected.size();
    for (bool inplace : {false, true}) {
      if (inplace && !s.hasa) continue;
      words dst = inplace ? s.a : words(n, SENTINEL);
      const uint64_t* a = s.hasa ? s.a.data() : nullptr;
      if (inplace) a = dst.data();
      const uint64_t* b = s.hasb ? s.b.data() : nullptr;
      const uint64_t carry = s.subtract ? radixsub(dst.data(), a, b, static_cast<uint32_t>(n), s.c)
                                        : radixadd(dst.data(), a, b, static_cast<uint32_t>(n), s.c);
      EXPECT_TRUE(samewords(s.expected, dst)) << s.name << (inplace ? ", in place" : "");
      EXPECT_EQ(carry, s.carry) << s.name << (inplace ? ", in place" : "");
    }
  }
}

// radixmuladd at the largest values, with a missing addend, and with a carry-in of Base or
// more (which is divided into the upper limbs), over short and long vectors.
TEST_P(WordVector, MultiplyAddAtTheLimits) {
  const uint64_t top = Base - 1;
  struct step {
    uint64_t a;
    bool hasb;
    uint64_t b, m, c;
  };
  const step table[] = {
      {top, true, top, top, top}, {top, false, 0, top, top}, {0, false, 0, 0, top},
      {0, false, 0, 0, Base},     {0, false, 0, 0, ALLONES}, {top, true, top, top, ALLONES},
      {top, true, 0, 1, 0},       {12345, false, 0, 0, 0},   {1, true, top, top, 1},
  };
  for (const step& s : table) {
    for (size_t n : {1u, 3u, 4u, 13u}) {
      words a(n, s.a), b(n, s.b);
      a[0] = s.a / 2 + 1;
      bignum z, t;
      fromlimbs(z.z, a);
      mpz_mul_ui(z.z, z.z, s.m);
      if (s.hasb) {
        fromlimbs(t.z, b);
        mpz_add(z.z, z.z, t.z);
      }
      mpz_add_ui(z.z, z.z, s.c);
      const words expected = tolimbs(z.z, n);
      const uint64_t expectedcarry = toword(z.z);
      words dst(n, SENTINEL);
      const uint64_t carry = radixmuladd(dst.data(), a.data(), s.hasb ? b.data() : nullptr, s.m,
                                         static_cast<uint32_t>(n), s.c);
      EXPECT_TRUE(samewords(expected, dst)) << "a " << s.a << " m " << s.m << " c " << s.c;
      EXPECT_EQ(carry, expectedcarry) << "a " << s.a << " m " << s.m << " c " << s.c;
    }
  }
  // m = 0 without addend: the carry-in's remainder by Base lands in the last limb.
  words dst(3, SENTINEL);
  const words a = {1, 2, 3};
  EXPECT_EQ(radixmuladd(dst.data(), a.data(), nullptr, 0, 3, 42), 0u);
  EXPECT_TRUE(samewords({0, 0, 42}, dst));
}

// Division by 1, Base - 1, Base and 2^64 - 1 of all-ones (binary) and all-(Base - 1) (radix)
// dividends, with the largest remainder-in allowed.
TEST_P(WordVector, DivisionAtTheLimits) {
  const uint64_t divisors[] = {1, 2, Base - 1, Base, Base + 1, ALLONES - 1, ALLONES};
  for (uint64_t d : divisors) {
    for (uint32_t n : {1u, 2u, 5u}) {
      // Binary: floor((2^(64 n) - 1) / d).
      words src(n, ALLONES), dst(n, SENTINEL), expected(n);
      const uint64_t expectedr = mpn_divrem_1(expected.data(), 0, src.data(), n, d);
      EXPECT_EQ(bindiv(dst.data(), src.data(), d, n), expectedr) << "d " << d << " n " << n;
      EXPECT_TRUE(samewords(expected, dst)) << "d " << d;
      // Radix: the largest dividend, remainder-in d - 1; with and without the dividend.
      for (bool hasa : {true, false}) {
        const words a(n, Base - 1);
        bignum z, q;
        mpz_set_ui(z.z, d - 1);
        for (uint32_t i = 0; i < n; ++i) {
          mpz_mul_ui(z.z, z.z, Base);
          if (hasa) mpz_add_ui(z.z, z.z, Base - 1);
        }
        const uint64_t r = mpz_fdiv_q_ui(q.z, z.z, d);
        const words expectedq = tolimbs(q.z, n);
        EXPECT_EQ(mpz_sgn(q.z), 0);
        words out(n, SENTINEL);
        EXPECT_EQ(radixdiv(out.data(), hasa ? a.data() : nullptr, d, n, d - 1), r)
            << "d " << d << " n " << n << " hasa " << hasa;
        EXPECT_TRUE(samewords(expectedq, out)) << "d " << d << " hasa " << hasa;
      }
    }
  }
  // Remainder-in 0 without dividend gives zeros and remainder 0.
  words out(4, SENTINEL);
  EXPECT_EQ(radixdiv(out.data(), nullptr, 12345, 4, 0), 0u);
  EXPECT_TRUE(samewords({0, 0, 0, 0}, out));
}

// Division by 2 takes its own loop: odd and even limbs, remainder-in 0 and 1 (with an odd Base
// a remainder and an odd limb carry a whole unit into the quotient), with and without the
// dividend, in place.
TEST_P(WordVector, HalvingAgainstGmp) {
  std::mt19937_64 rng(20261225);
  for (int round = 0; round < 64; ++round) {
    const uint32_t n = 1 + static_cast<uint32_t>(rng() % 9);
    const words a = randomlimbs(rng, n, Base);
    const uint64_t r = rng() % 2;
    for (bool hasa : {true, false}) {
      bignum z, q;
      mpz_set_ui(z.z, r);
      for (uint32_t i = 0; i < n; ++i) {
        mpz_mul_ui(z.z, z.z, Base);
        if (hasa) mpz_add_ui(z.z, z.z, a[i]);
      }
      const uint64_t expectedr = mpz_fdiv_q_ui(q.z, z.z, 2);
      const words expected = tolimbs(q.z, n);
      words out = hasa ? a : words(n, SENTINEL);
      EXPECT_EQ(radixdiv(out.data(), hasa ? out.data() : nullptr, 2, n, r), expectedr)
          << show(a) << " r " << r << " hasa " << hasa;
      EXPECT_TRUE(samewords(expected, out)) << show(a) << " r " << r << " hasa " << hasa;
    }
  }
}

// Repeated bindiv of one word by Basedigit yields its digits from the least significant one.
TEST_P(WordVector, DigitsOfALimbByRepeatedDivision) {
  const uint64_t limbs[] = {0, 1, Base - 1, Base / 2 + 12345};
  for (uint64_t limb : limbs) {
    uint64_t w = limb, expected = limb;
    for (int32_t k = 0; k < Basedigits; ++k) {
      const uint64_t digit = bindiv(&w, &w, Basedigit, 1);
      EXPECT_EQ(digit, expected % Basedigit) << "limb " << limb << " digit " << k;
      expected /= Basedigit;
      EXPECT_EQ(w, expected) << "limb " << limb << " digit " << k;
    }
    EXPECT_EQ(w, 0u);
  }
}

// The binary family at the edges: overflow of the top word, the ripple count, shifts, order.
TEST_P(WordVector, BinaryEdges) {
  words d = {ALLONES, ALLONES};
  const words one = {1, 0};
  EXPECT_EQ(binadd(d.data(), one.data(), 2, 0), 1u);
  EXPECT_TRUE(samewords({0, 0}, d));
  EXPECT_EQ(binsub(d.data(), one.data(), 2, 0), 1u);
  EXPECT_TRUE(samewords({ALLONES, ALLONES}, d));
  // The carry ripples through the m words above n and stops at the first that takes it.
  words r = {ALLONES, ALLONES, 5, 9};
  EXPECT_EQ(binadd(r.data(), one.data(), 1, 3), 0u);
  EXPECT_TRUE(samewords({0, 0, 6, 9}, r));
  words s = {0, 0, 0};
  EXPECT_EQ(binsub(s.data(), one.data(), 1, 1), 1u);
  EXPECT_TRUE(samewords({ALLONES, ALLONES, 0}, s));
  // binmul writes (not accumulates) and returns the word above.
  words p = {SENTINEL, SENTINEL};
  const words big = {ALLONES, ALLONES};
  EXPECT_EQ(binmul(p.data(), big.data(), ALLONES, 2), ALLONES - 1);
  EXPECT_TRUE(samewords({1, ALLONES}, p));
  // binshr carries bits down and returns bit 0.
  words h = {3, 1};
  EXPECT_EQ(binshr(h.data(), h.data(), 2), 1);
  EXPECT_TRUE(samewords({(uint64_t{1} << 63) | 1, 0}, h));
  const words x = {1, 2}, y = {2, 1};
  EXPECT_EQ(bincmp(x.data(), y.data(), 2), 1);
  EXPECT_EQ(bincmp(y.data(), x.data(), 2), -1);
  EXPECT_EQ(bincmp(x.data(), x.data(), 2), 0);
}

// divstep(h, l) == floor((h * 2^64 + l) / d) with the remainder, for every kind of divisor.
TEST_P(WordVector, DivisionStepMatchesWideDivision) {
  std::mt19937_64 rng(testseed());
  for (int k = 0; k < 20000; ++k) {
    const uint64_t d = k < 4 ? (k < 2 ? 1 : ALLONES) : randomdivisor(rng);
    const divisor dv = makedivisor(d);
    const uint64_t h = (k % 3 == 0) ? d - 1 : rng() % d, l = (k % 5 == 0) ? ALLONES : rng();
    const uint128 t = (static_cast<uint128>(h) << 64) | l;
    uint64_t r;
    const uint64_t q = divstep(h, l, dv, r);
    ASSERT_EQ(q, static_cast<uint64_t>(t / d)) << "d " << d << " h " << h << " l " << l;
    ASSERT_EQ(r, static_cast<uint64_t>(t % d)) << "d " << d << " h " << h << " l " << l;
  }
}

// Every binary routine equals its GMP counterpart on random vectors, in place or not.
TEST_P(WordVector, BinaryMatchesGmp) {
  std::mt19937_64 rng(testseed() + GetParam());
  for (int k = 0; k < 400; ++k) {
    const uint32_t n = static_cast<uint32_t>(rng() % 40);
    const bool inplace = rng() % 2;
    // Words of any value; ALLONES - 1 stands in for the all-ones word.
    words a = randomlimbs(rng, n, ALLONES), b = randomlimbs(rng, n, ALLONES);
    for (words* v : {&a, &b})
      for (auto& w : *v) w += w == ALLONES - 1;
    if (rng() % 4 == 0)
      for (auto& w : a) w |= uint64_t{1} << 63;
    const std::string what = "n " + std::to_string(n) + " in place " + std::to_string(inplace) +
                             " a " + show(a) + " b " + show(b);
    words expected(n), dst(n, SENTINEL);
    mp_limb_t carry;
    // binadd, binsub
    for (bool subtract : {false, true}) {
      carry = n ? (subtract ? mpn_sub_n : mpn_add_n)(expected.data(), a.data(), b.data(), n) : 0;
      dst = a;
      const uint64_t got =
          subtract ? binsub(dst.data(), b.data(), n, 0) : binadd(dst.data(), b.data(), n, 0);
      EXPECT_EQ(got, carry) << (subtract ? "binsub " : "binadd ") << what;
      EXPECT_TRUE(samewords(expected, dst)) << (subtract ? "binsub " : "binadd ") << what;
    }
    // binmul
    const uint64_t m = rng() % 3 == 0 ? ALLONES : rng();
    carry = n ? mpn_mul_1(expected.data(), a.data(), n, m) : 0;
    dst = inplace ? a : words(n, SENTINEL);
    EXPECT_EQ(binmul(dst.data(), inplace ? dst.data() : a.data(), m, n), carry)
        << "binmul " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "binmul m " << m << " " << what;
    // bindiv
    const uint64_t d = randomdivisor(rng);
    carry = n ? mpn_divrem_1(expected.data(), 0, a.data(), n, d) : 0;
    dst = inplace ? a : words(n, SENTINEL);
    EXPECT_EQ(bindiv(dst.data(), inplace ? dst.data() : a.data(), d, n), carry)
        << "bindiv d " << d << " " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "bindiv d " << d << " " << what;
    // binshr
    carry = n ? mpn_rshift(expected.data(), a.data(), n, 1) >> 63 : 0;
    dst = inplace ? a : words(n, SENTINEL);
    EXPECT_EQ(binshr(dst.data(), inplace ? dst.data() : a.data(), n), static_cast<int32_t>(carry))
        << "binshr " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "binshr " << what;
    // bincmp, on random and on nearly equal vectors
    words c = a;
    if (n && rng() % 2) c[rng() % n] ^= uint64_t{1} << (rng() % 64);
    for (const words* other : {&b, &c}) {
      const int expectedcmp = n ? mpn_cmp(a.data(), other->data(), n) : 0;
      EXPECT_EQ(bincmp(a.data(), other->data(), n), (expectedcmp > 0) - (expectedcmp < 0))
          << "bincmp " << what << " other " << show(*other);
    }
  }
}

// Every radix routine equals the same arithmetic on GMP integers: random lengths, missing
// operands, in place or not.
TEST_P(WordVector, RadixMatchesGmp) {
  std::mt19937_64 rng(testseed() + 100 + GetParam());
  for (int k = 0; k < 400; ++k) {
    const uint32_t n = static_cast<uint32_t>(k % 10 == 0 ? 100 + rng() % 200 : rng() % 40);
    const bool inplace = rng() % 2, hasa = rng() % 4 != 0, hasb = rng() % 4 != 0;
    const words a = randomlimbs(rng, n, Base), b = randomlimbs(rng, n, Base), zeros(n, 0);
    // The destination may also be the second operand's array.
    const bool onb = hasb && rng() % 2;
    const std::string what = "radix " + std::to_string(GetParam()) + " n " + std::to_string(n) +
                             " in place " + std::to_string(inplace) + " a " + show(a) +
                             (hasa ? "" : " (no minuend or dividend)") + " b " +
                             (hasb ? show(b) : "none");
    // za: the addend or factor a; zm: the minuend or dividend, a or none.
    bignum za, zm, zb, z;
    fromlimbs(za.z, a);
    fromlimbs(zm.z, hasa ? a : zeros);
    fromlimbs(zb.z, hasb ? b : zeros);
    const uint64_t* pb = hasb ? b.data() : nullptr;
    words dst;
    // In place the destination is the first operand's array.
    auto first = [&](const words& v) -> const uint64_t* {
      dst = inplace ? v : words(n, SENTINEL);
      return inplace ? dst.data() : v.data();
    };

    // radixadd
    const uint64_t c = rng() % 2;
    mpz_add(z.z, za.z, zb.z);
    mpz_add_ui(z.z, z.z, c);
    words expected = tolimbs(z.z, n);
    const uint64_t* pa = first(a);
    uint64_t got = radixadd(dst.data(), pa, pb, n, c);
    EXPECT_EQ(got, toword(z.z)) << "radixadd c " << c << " " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "radixadd c " << c << " " << what;
    if (onb) {
      dst = b;
      EXPECT_EQ(radixadd(dst.data(), a.data(), dst.data(), n, c), toword(z.z)) << what;
      EXPECT_TRUE(samewords(expected, dst)) << "radixadd on b, c " << c << " " << what;
    }

    // radixsub, minuend possibly missing
    mpz_sub(z.z, zm.z, zb.z);
    mpz_sub_ui(z.z, z.z, c);
    uint64_t borrow = 0;
    if (mpz_sgn(z.z) < 0) {
      bignum power;
      mpz_ui_pow_ui(power.z, Base, n);
      mpz_add(z.z, z.z, power.z);
      borrow = 1;
    }
    expected = tolimbs(z.z, n);
    pa = hasa ? first(a) : (dst = words(n, SENTINEL), nullptr);
    got = radixsub(dst.data(), pa, pb, n, c);
    EXPECT_EQ(got, borrow) << "radixsub c " << c << " " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "radixsub c " << c << " " << what;
    if (onb) {
      dst = b;
      EXPECT_EQ(radixsub(dst.data(), hasa ? a.data() : nullptr, dst.data(), n, c), borrow) << what;
      EXPECT_TRUE(samewords(expected, dst)) << "radixsub on b, c " << c << " " << what;
    }

    // radixmuladd
    const uint64_t m = rng() % 4 == 0 ? Base - 1 : rng() % Base;
    const uint64_t cm = rng() % 4 == 0 ? Base - 1 : rng() % Base;
    mpz_mul_ui(z.z, za.z, m);
    mpz_add(z.z, z.z, zb.z);
    mpz_add_ui(z.z, z.z, cm);
    expected = tolimbs(z.z, n);
    pa = first(a);
    got = radixmuladd(dst.data(), pa, pb, m, n, cm);
    EXPECT_EQ(got, toword(z.z)) << "radixmuladd m " << m << " c " << cm << " " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "radixmuladd m " << m << " c " << cm << " " << what;
    if (onb) {
      dst = b;
      EXPECT_EQ(radixmuladd(dst.data(), a.data(), dst.data(), m, n, cm), toword(z.z)) << what;
      EXPECT_TRUE(samewords(expected, dst)) << "radixmuladd on b, m " << m << " " << what;
    }

    // radixdiv, dividend possibly missing
    const uint64_t d = randomdivisor(rng), r = rng() % 3 == 0 ? d - 1 : rng() % d;
    bignum power, q;
    mpz_ui_pow_ui(power.z, Base, n);
    mpz_addmul_ui(zm.z, power.z, r);
    const uint64_t expectedr = mpz_fdiv_q_ui(q.z, zm.z, d);
    expected = tolimbs(q.z, n);
    pa = hasa ? first(a) : (dst = words(n, SENTINEL), nullptr);
    got = radixdiv(dst.data(), pa, d, n, r);
    EXPECT_EQ(got, expectedr) << "radixdiv d " << d << " r " << r << " " << what;
    EXPECT_TRUE(samewords(expected, dst)) << "radixdiv d " << d << " r " << r << " " << what;
  }
}

} // namespace
