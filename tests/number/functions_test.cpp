// The functions against reference values made with an independent library (tests/data), and
// their edge cases.
#include "number/functioncache.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

struct reference {
  std::string name;
  int radix = 10;
  uint32_t digits = 0;
  long xnum = 0, xden = 1, ynum = 0, yden = 1;
  int sign = 1;
  long exponent = 0;
  std::string mantissa; // lower-case digits, no leading zero
};

std::vector<reference> readreferences() {
  std::ifstream in(std::string(VASTREAL_TESTDATA) + "/function_reference.txt");
  std::vector<reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    reference r;
    s >> r.name >> r.radix >> r.digits >> r.xnum >> r.xden;
    if (r.name == "agm" || r.name == "pow") s >> r.ynum >> r.yden;
    s >> r.sign >> r.exponent >> r.mantissa;
    refs.push_back(r);
  }
  return refs;
}

// A value written in exponent notation by the library, as sign, digits and exponent, with the
// leading zeros moved into the exponent.
void splitoutput(const vastreal& v, int& sign, std::string& mantissa, long& exponent) {
  std::ostringstream out;
  out << v;
  std::string text = out.str();
  sign = 1;
  if (!text.empty() && text[0] == '-') {
    sign = -1;
    text.erase(0, 1);
  }
  const size_t e = text.rfind('e');
  ASSERT_NE(e, std::string::npos) << text;
  ASSERT_EQ(text.substr(0, 2), "0.") << text;
  mantissa = text.substr(2, e - 2);
  exponent = std::stol(text.substr(e + 1));
  size_t zeros = mantissa.find_first_not_of('0');
  ASSERT_NE(zeros, std::string::npos) << text;
  mantissa.erase(0, zeros);
  exponent -= static_cast<long>(zeros);
}

// floor(|value| * radix^(n - exponent)) for a value 0.mantissa * radix^exponent.
void scaled(mpz_t result, const std::string& mantissa, long exponent, long n, int radix) {
  std::string digits = mantissa;
  const long count = n + exponent; // digits before the cut
  if (count <= 0) {
    mpz_set_ui(result, 0);
    return;
  }
  if (static_cast<long>(digits.size()) > count)
    digits.resize(static_cast<size_t>(count));
  else
    digits.append(static_cast<size_t>(count) - digits.size(), '0');
  mpz_set_str(result, digits.c_str(), radix);
}

vastreal makeargument(long num, long den, uint32_t digits) {
  return vastreal(num, digits) / vastreal(den);
}

vastreal evaluate(const reference& r) {
  const vastreal x = makeargument(r.xnum, r.xden, r.digits);
  const vastreal y = makeargument(r.ynum, r.yden, r.digits);
  if (r.name == "log") return log(x);
  if (r.name == "exp") return exp(x);
  if (r.name == "agm") return agm(x, y);
  if (r.name == "pow") return pow(x, y);
  if (r.name == "sinh") return sinh(x);
  if (r.name == "cosh") return cosh(x);
  if (r.name == "tanh") return tanh(x);
  if (r.name == "asinh") return asinh(x);
  if (r.name == "acosh") return acosh(x);
  if (r.name == "atanh") return atanh(x);
  return pi(r.digits);
}

// Checks that v agrees with the reference to its precision less two limbs: the two values,
// scaled so that the reference has n digits before the point, differ by at most 1.
void expectagreement(const vastreal& v, const reference& r) {
  SCOPED_TRACE(r.name + " radix " + std::to_string(r.radix) + " digits " +
               std::to_string(r.digits) + " x " + std::to_string(r.xnum) + "/" +
               std::to_string(r.xden));
  int sign = 0;
  std::string mantissa;
  long exponent = 0;
  ASSERT_NO_FATAL_FAILURE(splitoutput(v, sign, mantissa, exponent));
  EXPECT_EQ(sign, r.sign);
  const uint32_t limbs = (r.digits + Basedigits - 1) / Basedigits;
  const long n = static_cast<long>(limbs - 2) * Basedigits;
  mpz_t got, expected;
  mpz_inits(got, expected, nullptr);
  scaled(got, mantissa, exponent - r.exponent, n, r.radix);
  scaled(expected, r.mantissa, 0, n, r.radix);
  mpz_sub(got, got, expected);
  mpz_abs(got, got);
  EXPECT_LE(mpz_cmp_ui(got, 1), 0)
      << "expected 0." << r.mantissa.substr(0, 60) << "... e" << r.exponent << "\n     got 0."
      << mantissa.substr(0, 60) << "... e" << exponent;
  mpz_clears(got, expected, nullptr);
}

} // namespace

TEST(Functions, AgreeWithReferenceValues) {
  const std::vector<reference> refs = readreferences();
  ASSERT_GT(refs.size(), 100u);
  for (const reference& r : refs) {
    selectbase(r.radix);
    expectagreement(evaluate(r), r);
  }
  selectbase(10);
}

TEST(Functions, ExpAndLogInvertEachOther) {
  for (const char* text : {"0.75", "12.5", "-3.25", "1.0001"}) {
    SCOPED_TRACE(text);
    const vastreal x(text, 200);
    // exp(log(y)) for positive y, log(exp(x)) for every x; agreement to 200 digits less 2 limbs.
    const vastreal back = log(exp(x));
    const vastreal difference = abs(back - x);
    EXPECT_TRUE(difference.sign() == 0 || difference.exponent() - x.exponent() <= -(200 - 2 * 19))
        << difference;
    if (x.sign() > 0) {
      const vastreal again = exp(log(x));
      const vastreal d2 = abs(again - x);
      EXPECT_TRUE(d2.sign() == 0 || d2.exponent() - x.exponent() <= -(200 - 2 * 19)) << d2;
    }
  }
}

TEST(Functions, EdgeCases) {
  // exp(0) is the exact 1; the small-argument path starts from 1 + x.
  const vastreal one = exp(vastreal(0));
  EXPECT_EQ(one, vastreal(1));
  EXPECT_EQ(one.precision(), EXACT);
  const vastreal tiny("1e-40", 100);
  const vastreal e = exp(tiny);
  const vastreal error = abs(e - (vastreal(1) + tiny + tiny * tiny / vastreal(2)));
  EXPECT_TRUE(error.sign() == 0 || error.exponent() <= -(100 - 2 * 19)) << error;
  EXPECT_EQ(agm(vastreal(0), vastreal(3, 50)).sign(), 0);

  // acosh and asinh of negative arguments mirror the positive ones.
  const vastreal two(2, 100), minusone(-1, 100);
  EXPECT_TRUE(acosh(-two) == -acosh(two));
  EXPECT_TRUE(asinh(minusone) == -asinh(-minusone));
}

TEST(Functions, Rounding) {
  struct testcase {
    const char* x;
    const char* floor;
    const char* ceil;
  };
  const testcase cases[] = {{"-2.5", "-3", "-2"}, {"2.5", "2", "3"},     {"4", "4", "4"},
                            {"0.001", "0", "1"},  {"-0.001", "-1", "0"}, {"0", "0", "0"}};
  for (const testcase& c : cases) {
    const vastreal x(c.x, 40);
    EXPECT_TRUE(floor(x) == vastreal(c.floor)) << c.x;
    EXPECT_TRUE(ceil(x) == vastreal(c.ceil)) << c.x;
    EXPECT_EQ(floor(x).precision(), EXACT);
  }
  vastreal integerpart;
  const vastreal fraction = modf(vastreal("-2.5", 40), integerpart);
  EXPECT_TRUE(fraction == vastreal("-0.5")) << fraction;
  EXPECT_TRUE(integerpart == vastreal(-2)) << integerpart;

  struct fmodcase {
    const char *x, *y, *r;
  };
  const fmodcase fmods[] = {{"7.5", "2", "1.5"}, {"-7.5", "2", "-1.5"}, {"1", "3", "1"},
                            {"7.5", "0", "0"},   {"100", "7", "2"},     {"-9", "3", "0"}};
  for (const fmodcase& c : fmods) {
    const vastreal r = fmod(vastreal(c.x, 40), vastreal(c.y, EXACT));
    EXPECT_TRUE(r == vastreal(c.r)) << c.x << " fmod " << c.y << " gave " << r;
  }
}

// Functions whose value at an exact argument is exact return it, exact: the odd functions at
// zero, the logarithm of 1 (also of a 1 with a precision) and acosh at 1.
TEST(Functions, ExactValuesAtExactArguments) {
  struct testcase {
    const char* name;
    vastreal value;
    int expected;
  };
  const testcase cases[] = {
      {"asinh(0)", asinh(vastreal(0)), 0},       {"atanh(0)", atanh(vastreal(0)), 0},
      {"sinh(0)", sinh(vastreal(0)), 0},         {"tanh(0)", tanh(vastreal(0)), 0},
      {"log(1)", log(vastreal(1)), 0},           {"log(exp(0))", log(exp(vastreal(0))), 0},
      {"log(1 at 50)", log(vastreal(1, 50)), 0}, {"acosh(1)", acosh(vastreal(1)), 0},
      {"cosh(0)", cosh(vastreal(0)), 1},         {"exp(0)", exp(vastreal(0)), 1},
  };
  for (const testcase& c : cases) {
    EXPECT_TRUE(c.value == vastreal(c.expected)) << c.name << " gave " << c.value;
    EXPECT_EQ(c.value.precision(), EXACT) << c.name;
  }
}

// The Taylor series of sinh, tanh, asinh or atanh at x (|x| < 1/Base), summed at three limbs
// beyond x's precision until the terms fall below that.
vastreal smallseries(const std::string& name, vastreal x) {
  const int32_t p = static_cast<int32_t>(x.precision()) + 3 * Basedigits;
  x.precision(static_cast<uint32_t>(p));
  const vastreal x2 = x * x;
  // tanh x = x - x^3/3 + 2x^5/15 - 17x^7/315 + 62x^9/2835 - 1382x^11/155925 + 21844x^13/6081075
  const long tanhnum[] = {-1, 2, -17, 62, -1382, 21844};
  const long tanhden[] = {3, 15, 315, 2835, 155925, 6081075};
  vastreal power = x, term = x, sum = x;
  for (long k = 1; k <= 6 || name != "tanh"; ++k) {
    power = power * x2; // x^(2k+1)
    if (name == "sinh")
      term = term * x2 / vastreal((2 * k) * (2 * k + 1));
    else if (name == "asinh")
      term = term * x2 * vastreal(-(2 * k - 1) * (2 * k - 1)) / vastreal((2 * k) * (2 * k + 1));
    else if (name == "atanh")
      term = power / vastreal(2 * k + 1);
    else
      term = power * vastreal(tanhnum[k - 1]) / vastreal(tanhden[k - 1]);
    if (term.exponent() < x.exponent() - p) break;
    sum = sum + term;
  }
  return sum;
}

// Small arguments: where x^2 lies below the precision, sinh x and tanh x are x itself; closer to
// 1/Base they cancel the digits x has after the point, which their working precision adds back.
// Every result keeps its precision and agrees with the series to the last limb.
TEST(Functions, SmallArguments) {
  struct testcase {
    const char* x;
    uint32_t digits;
    bool itself; // sinh x and tanh x are x
  };
  const testcase cases[] = {
      {"1e-60", 50, true},   {"-1e-400", 50, true},   {"3e-170", 300, true},
      {"1e-40", 50, false},  {"-2.5e-80", 300, false}, {"1e-140", 300, false},
      {"7e-25", 100, false},
  };
  for (const testcase& c : cases) {
    const vastreal x(c.x, c.digits);
    for (const std::string name : {"sinh", "tanh", "asinh", "atanh"}) {
      const vastreal f = name == "sinh"    ? sinh(x)
                         : name == "tanh"  ? tanh(x)
                         : name == "asinh" ? asinh(x)
                                           : atanh(x);
      EXPECT_EQ(f.precision(), x.precision()) << name << "(" << c.x << ")";
      if (c.itself && (name == "sinh" || name == "tanh")) {
        EXPECT_TRUE(f == x) << name << "(" << c.x << ")";
      }
      const vastreal error = abs(f - smallseries(name, x));
      // Below one unit of the second-to-last limb.
      const int32_t bound = x.exponent() - static_cast<int32_t>(x.precision()) + Basedigits;
      EXPECT_TRUE(error.sign() == 0 || error.exponent() <= bound)
          << name << "(" << c.x << ") at " << c.digits << " digits: " << f << ", error " << error;
    }
  }
}

TEST(FunctionsDeathTest, DomainErrorsStop) {
  EXPECT_DEATH(log(vastreal(0)), "Assertion failed at vrfunc line [0-9]+: x.sign \\(\\) > 0");
  EXPECT_DEATH(log(vastreal(0, 50)), "Assertion failed at vrfunc line [0-9]+: x.sign \\(\\) > 0");
  EXPECT_DEATH(acosh(vastreal("0.5", 50)),
               "Assertion failed at vrfunc line [0-9]+: u.sign \\(\\) > 0");
  EXPECT_DEATH(log(vastreal(-2, 50)), "Assertion failed at vrfunc line [0-9]+: x.sign \\(\\) > 0");
  EXPECT_DEATH(atanh(vastreal(1, 50)), "Assertion failed at vrstruct line [0-9]+: b->sign");
}

TEST(Functions, CachesFollowPrecisionAndRadix) {
  // The caches start afresh (earlier tests in the same process may have filled them): a change
  // of radix restarts them at their next use.
  selectbase(16);
  EXPECT_GE(pi(20).precision(), 20u);
  selectbase(10);
  // pi at 114 and then 115 digits needs the same terms: the kept sums are reused.
  const vastreal p114 = pi(114);
  const uint32_t terms114 = pikeptterms();
  EXPECT_GT(terms114, 8u);
  const vastreal p115 = pi(115);
  EXPECT_EQ(pikeptterms(), terms114);
  EXPECT_GE(p115.precision(), 115u);
  // More precision extends the sums; less reuses them.
  const vastreal p1000 = pi(1000);
  EXPECT_GT(pikeptterms(), terms114);
  const uint32_t terms = pikeptterms();
  const vastreal p500 = pi(500);
  EXPECT_EQ(pikeptterms(), terms);
  EXPECT_TRUE(p500 == [&] {
    vastreal cut = p1000;
    cut.precision(500);
    return cut;
  }());

  // The logarithm of the radix is recomputed for more precision and after a change of radix.
  const vastreal l100 = log(vastreal(3, 100));
  EXPECT_GE(cachedlogradix(100).precision(), 100u);
  const vastreal l1000 = log(vastreal(3, 1000));
  EXPECT_GE(cachedlogradix(1000).precision(), 1000u);
  const vastreal ln3 = log(vastreal(3, 500));
  vastreal cut = l1000;
  cut.precision(500);
  const vastreal d = abs(ln3 - cut);
  EXPECT_TRUE(d.sign() == 0 || d.exponent() <= -(500 - 2 * 19)) << d;

  const uint32_t decimalterms = pikeptterms();
  selectbase(16);
  EXPECT_EQ(pikeptterms(), decimalterms); // not yet: the change is seen at the next use
  const vastreal hexlog = log(vastreal(3, 100));
  EXPECT_LT(pikeptterms(), decimalterms); // restarted from term 0 in the new radix
  EXPECT_EQ(cachedlogradix(100).precision() % Basedigits, 0u);
  selectbase(10);
}

TEST(Functions, KeptMeanFollowsPrecisionAndRadix) {
  // A repeated logarithm takes agm(1, Base^-k) from the kept ones and gives the same digits;
  // more precision or another radix computes it again (a stale mean would spoil the digits).
  const vastreal x = vastreal(7, 300) / vastreal(3);
  const vastreal first = log(x);
  const uint64_t computed = keptagmcomputations();
  EXPECT_TRUE(log(x) == first);
  EXPECT_EQ(keptagmcomputations(), computed);

  const vastreal wider = log(vastreal(7, 600) / vastreal(3));
  EXPECT_GT(keptagmcomputations(), computed);
  vastreal cut = wider;
  cut.precision(300);
  const vastreal d = abs(first - cut);
  EXPECT_TRUE(d.sign() == 0 || d.exponent() <= -(300 - 2 * 19)) << d;

  for (int radix : {16, 7, 10}) {
    selectbase(radix);
    const uint64_t before = keptagmcomputations();
    const vastreal y = vastreal(7, 300) / vastreal(3);
    const vastreal l = log(y);
    EXPECT_GT(keptagmcomputations(), before) << radix;
    // exp(log y) = y to the precision less two limbs.
    const vastreal back = abs(exp(l) - y);
    EXPECT_TRUE(back.sign() == 0 || back.exponent() <= -(300 - 2 * Basedigits)) << radix;
  }
}

namespace {

// The same record: sign, exponent, precision and every limb.
bool samerecord(const vastreal& a, const vastreal& b) {
  vrstruct* x = a.vr;
  vrstruct* y = b.vr;
  if (x->sign != y->sign || x->exp != y->exp || x->prec != y->prec || x->size != y->size)
    return false;
  if (x->size == 0) return true;
  const uint64_t* words = x->fetchblock(0, x->size);
  const std::vector<uint64_t> limbs(words, words + x->size);
  x->dropblock();
  const uint64_t* other = y->fetchblock(0, y->size);
  const bool same = std::equal(limbs.begin(), limbs.end(), other);
  y->dropblock();
  return same;
}

} // namespace

TEST(Functions, ResultsDoNotDependOnTheDigitsKept) {
  // pi and ln Base are kept to the largest precision asked for so far and handed out cut to
  // what a call needs: a logarithm, exponential or power gives the same record whether the
  // caches hold just its own precision (fresh after the change of radix) or ten times more.
  for (int radix : {7, 16, 10}) {
    selectbase(radix);
    const vastreal x = vastreal(7, 300) / vastreal(3);
    const vastreal y = vastreal(5, 300) / vastreal(11);
    const vastreal l = log(x), e = exp(x), p = pow(x, y);
    const vastreal wide = log(vastreal(7, 3000) / vastreal(3));
    EXPECT_GE(cachedlogradix(3000).precision(), 3000u) << radix;
    EXPECT_TRUE(samerecord(log(x), l)) << radix;
    EXPECT_TRUE(samerecord(exp(x), e)) << radix;
    EXPECT_TRUE(samerecord(pow(x, y), p)) << radix;
  }
}

TEST(Functions, ExampleProgramPrintsEAndLn2) {
  std::string out, err;
  ASSERT_EQ(runcommand(CONSTANTS_BINARY, out, err), 0) << err;
  std::istringstream lines(out);
  std::string eline, lnline;
  std::getline(lines, eline);
  std::getline(lines, lnline);
  std::string e, ln2;
  for (const reference& r : readreferences()) {
    if (r.digits != 1000) continue;
    if (r.name == "exp") e = "e = " + r.mantissa.substr(0, 1) + "." + r.mantissa.substr(1);
    if (r.name == "log") ln2 = "ln 2 = 0." + r.mantissa;
  }
  // Every digit printed agrees with the reference but the last two limbs' worth.
  const size_t checked = 1000 - 2 * 19;
  ASSERT_GT(eline.size(), checked);
  EXPECT_EQ(eline.substr(0, checked), e.substr(0, checked));
  EXPECT_EQ(lnline.substr(0, checked), ln2.substr(0, checked));
}

TEST(Functions, PiHoldsOnlyDigitsOfPi) {
  // Every digit of the number pi() returns is a digit of pi, in radixes 10, 2 and 16.
  for (int radix : {10, 2, 16}) {
    selectbase(radix);
    std::ifstream in(std::string(VASTREAL_TESTDATA) + "/pi_base" + std::to_string(radix) + ".txt");
    std::string reference;
    in >> reference;
    for (uint32_t digits : {1u, 20u, 60u, 100u, 1000u, 5000u}) {
      std::ostringstream out;
      out << fixednotation << pi(digits);
      const std::string text = out.str();
      ASSERT_LE(text.size(), reference.size()) << radix << " " << digits;
      EXPECT_EQ(text, reference.substr(0, text.size()))
          << "radix " << radix << ", " << digits << " digits";
    }
  }
  selectbase(10);
}
