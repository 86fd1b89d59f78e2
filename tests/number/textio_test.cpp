// Text output in both notations, the text constructor and stream extraction, round trips in
// every radix against GMP, and extraction of numbers longer than Memorytreshold limbs.
#include "number/textio.h"

#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace vastreal_internal;

namespace {

// A record made directly from its limbs (most significant first), independent of the parsers.
vastreal makenumber(const std::vector<uint64_t>& limbs, int32_t exp, int32_t sign = 1,
                    uint32_t prec = EXACT) {
  const uint32_t n = static_cast<uint32_t>(limbs.size());
  uint64_t* words = wordalloc(n);
  for (uint32_t i = 0; i < n; ++i) words[i] = limbs[i];
  return vastreal(new vrstruct(n, words, AUTOMATIC, false, sign, exp, prec));
}

std::vector<uint64_t> limbsof(const vastreal& x) {
  std::vector<uint64_t> limbs(x.vr->size);
  const uint64_t* words = x.vr->fetchblock(0, x.vr->size);
  for (uint32_t i = 0; i < x.vr->size; ++i) limbs[i] = words[i];
  x.vr->dropblock();
  return limbs;
}

std::string print(const vastreal& x, bool positional = false) {
  std::ostringstream out;
  if (positional) out << fixednotation;
  out << x;
  return out.str();
}

std::string zeros(size_t n) {
  return std::string(n, '0');
}

class textiotest : public ::testing::Test {
protected:
  void TearDown() override { selectbase(10); }
};

TEST(digittable, MatchesAlphabetAndRejectsTheRest) {
  // digitvalue against a slow recomputation from the alphabet
  for (int c = 0; c < 256; ++c) {
    uint64_t expected = NODIGIT;
    for (int d = 0; d < 36; ++d)
      if (digitalphabet[d] == c || (d >= 10 && digitalphabet[d] - 'A' + 'a' == c)) expected = d;
    EXPECT_EQ(digitvalue[c], expected) << "character " << c;
  }
}

TEST(textoutput, ExamplesInBothNotations) {
  struct example {
    const char* name;
    vastreal number;
    std::string positional, exponent;
  };
  const example examples[] = {
      {"3.25", makenumber({3, 2500000000000000000}, 1), "3.25" + zeros(17),
       "0." + zeros(18) + "3" + "25" + zeros(17) + "e19"},
      {"one half", makenumber({5000000000000000000}, 0), "0.5" + zeros(18),
       "0.5" + zeros(18) + "e0"},
      {"-12345", makenumber({12345}, 1, -1), "-12345", "-0." + zeros(14) + "12345e19"},
      {"10^19", makenumber({1}, 2), "1" + zeros(19), "0." + zeros(18) + "1e38"},
      {"zero", vastreal(0), "0", "0"},
      {"Base^-2 / 2", makenumber({5000000000000000000}, -1), "0." + zeros(19) + "5" + zeros(18),
       "0.5" + zeros(18) + "e-19"},
      {"Base + 1/2", makenumber({1, 0, 5000000000000000000}, 2), "1" + zeros(19) + ".5" + zeros(18),
       "0." + zeros(18) + "1" + zeros(19) + "5" + zeros(18) + "e38"},
  };
  for (const example& e : examples) {
    EXPECT_EQ(print(e.number, true), e.positional) << e.name;
    EXPECT_EQ(print(e.number), e.exponent) << e.name;
  }
}

TEST(textoutput, FlagAppliesToOneNumberOnly) {
  vastreal half = makenumber({5000000000000000000}, 0);
  std::ostringstream out;
  out << fixednotation << half << ' ' << half << ' ' << fixednotation << vastreal(0) << ' ' << half;
  const std::string p = "0.5" + zeros(18);
  EXPECT_EQ(out.str(), p + ' ' + p + "e0 0 " + p + "e0");
}

// The flag belongs to the stream it was set on.
TEST(textoutput, FlagBelongsToItsStream) {
  vastreal half = makenumber({5000000000000000000}, 0);
  std::ostringstream one, other;
  one << fixednotation;
  other << half;
  one << half;
  EXPECT_EQ(other.str(), "0.5" + zeros(18) + "e0");
  EXPECT_EQ(one.str(), "0.5" + zeros(18));
}

// The stream's width pads the whole number with the fill character on the side the adjustment
// names, and applies to that number only; a narrower width changes nothing.
TEST(textoutput, WidthFillAndAdjustment) {
  const vastreal x = makenumber({12345}, 1, -1);
  auto padded = [&](std::ios_base::fmtflags adjust, bool positional, const vastreal& v) {
    std::ostringstream out;
    out.fill('*');
    out.setf(adjust, std::ios_base::adjustfield);
    out.width(26);
    if (positional) out << fixednotation;
    out << v << '|';
    out.width(2);
    out << v;
    return out.str();
  };
  const std::string e = "-0." + zeros(14) + "12345e19"; // 25 characters
  EXPECT_EQ(padded(std::ios_base::right, false, x), "*" + e + "|" + e);
  EXPECT_EQ(padded(std::ios_base::left, true, x), "-12345" + std::string(20, '*') + "|" + e);
  EXPECT_EQ(padded(std::ios_base::internal, true, x), "-" + std::string(20, '*') + "12345|" + e);
  EXPECT_EQ(padded(std::ios_base::right, true, vastreal(0)), std::string(25, '*') + "0|*0");
  // Positional lengths: integer limbs past the stored ones, a point between limbs, leading zeros.
  for (const vastreal& v : {makenumber({1}, 3), makenumber({1, 0, 5000000000000000000}, 2),
                            makenumber({5000000000000000000}, -1)}) {
    std::ostringstream plain, wide;
    plain << fixednotation << v;
    wide << std::setw(100) << fixednotation << v;
    EXPECT_EQ(wide.str(), std::string(100 - plain.str().size(), ' ') + plain.str());
  }
}

TEST(textoutput, ExponentIsDecimalWhateverTheStreamBase) {
  std::ostringstream out;
  out << std::hex << makenumber({1}, 2);
  EXPECT_EQ(out.str(), "0." + zeros(18) + "1e38");
}

TEST_F(textiotest, UpperCaseDigitsInRadix16) {
  selectbase(16);
  vastreal x("AbCd.eF"); // 'e' ends the fraction in radix 16: AbCd. then exponent F unreadable
  EXPECT_EQ(print(x, true), "ABCD");
  vastreal y("abcd.f1");
  EXPECT_EQ(print(y, true), "ABCD.F1" + zeros(13));
  EXPECT_TRUE(vastreal("ABCD.F1") == y);
}

TEST(textoutput, NullHandleStops) {
  EXPECT_DEATH(print(vastreal()), "Assertion failed at vastreal line [0-9]+: d.vr");
}

// Text constructor: sign prefix, exponent, truncation, and the end of the digits at the first
// character that is no digit of the radix.
TEST(textconstructor, Cases) {
  struct textcase {
    const char* text;
    uint32_t precision;
    const char* value; // the expected number in positional notation
  };
  const textcase cases[] = {
      {"  -12.5e1", ALLWORDS, "-125"},
      {"- -5", ALLWORDS, "5"},
      {"+ +-7", ALLWORDS, "-7"},
      {"0.000", ALLWORDS, "0"},
      {"-0e9", ALLWORDS, "0"},
      {"", ALLWORDS, "0"},
      {"abc", ALLWORDS, "0"},
      {"1.5E", ALLWORDS, "1.5000000000000000000"},
      {"1.5e+2", ALLWORDS, "150"},
      {"1.5e -2", ALLWORDS, "0.0150000000000000000"},
      {"25e-1", ALLWORDS, "2.5000000000000000000"},
      {"000123.4500", ALLWORDS, "123.4500000000000000000"},
      {".5", ALLWORDS, "0.5000000000000000000"},
      {"12x34", ALLWORDS, "12"},
      {"1a", ALLWORDS, "1"},
      {"12.3.4", ALLWORDS, "12.3000000000000000000"},
      {"12-3", ALLWORDS, "12"},
      {"1234567890123456789012345678901234567890", 20,
       "123456789012345678901"
       "0000000000000000000"},
      {"0.99999999999999999999999", 19, "0.9999999999999999999"},
      {"1234567890123456789", 1, "1234567890123456789"},
      {"12345678901234567890", ALLWORDS, "12345678901234567890"},
      {"1e19", ALLWORDS,
       "1"
       "0000000000000000000"},
  };
  for (const textcase& c : cases)
    EXPECT_EQ(print(vastreal(c.text, c.precision), true), c.value) << c.text;
}

TEST(textconstructor, RecordFields) {
  vastreal x("12345");
  EXPECT_EQ(limbsof(x), std::vector<uint64_t>{12345});
  EXPECT_EQ(x.vr->exp, 1);
  EXPECT_EQ(x.vr->prec, 1u);
  vastreal e("1.5", EXACT);
  EXPECT_EQ(e.precision(), EXACT);
  // 40 digits at 20 digits of precision: the first two of three limbs, not rounded
  vastreal t("1234567890123456789012345678901234567899", 20);
  EXPECT_EQ(t.vr->prec, 2u);
  EXPECT_EQ(t.vr->exp, 3);
  EXPECT_EQ(limbsof(t), (std::vector<uint64_t>{12, 3456789012345678901}));
  // 5 * 10^-40: the first limb takes the 18 digits left of the limb border at 10^-38
  vastreal z(("0." + zeros(39) + "5").c_str());
  EXPECT_EQ(z.vr->exp, -2);
  EXPECT_EQ(limbsof(z), std::vector<uint64_t>{500000000000000000});
  // Truncation that leaves zero limbs at the end removes them.
  vastreal d(("1" + zeros(56) + "1").c_str(), 40);
  EXPECT_EQ(limbsof(d), std::vector<uint64_t>{1});
  EXPECT_EQ(d.vr->exp, 4);
  EXPECT_EQ(d.vr->prec, 3u);
}

// Extraction cases. The remainder is what the stream still holds afterwards.
TEST(textextraction, Cases) {
  struct readcase {
    const char* text;
    const char* value; // positional; null: the read fails and the target is unchanged
    const char* remainder;
  };
  const readcase cases[] = {
      {"12345", "12345", ""},
      {"  42 rest", "42", " rest"},
      {"0.5", "0.5000000000000000000", ""},
      {"12-3", "-123", ""},
      {"1.2.3", "1.2000000000000000000", ".3"},
      {"-1.5e2", "-150", ""},
      {"1.5E-20",
       "0.0000000000000000000"
       "1500000000000000000",
       ""},
      {"+-5", nullptr, "-5"},
      {"-+5", nullptr, "+5"},
      {"0000", "0", ""},
      {"-0.000e5", "0", ""},
      {".5x", "0.5000000000000000000", "x"},
      {"1a", "1", "a"},
      {"123456789012345678901234567890", "123456789012345678901234567890", ""},
      {"", nullptr, ""},
      {"   ", nullptr, ""},
      {"x12", nullptr, "x12"},
      {"-", nullptr, ""},
      {"-x", nullptr, "x"},
      {"1e", nullptr, ""},
      {"1e+", nullptr, ""},
      {"1ex", nullptr, "x"},
  };
  for (const readcase& c : cases) {
    std::istringstream in(c.text);
    vastreal x(77);
    in >> x;
    if (c.value) {
      EXPECT_FALSE(in.fail()) << c.text;
      EXPECT_EQ(print(x, true), c.value) << c.text;
    } else {
      EXPECT_TRUE(in.fail()) << c.text;
      EXPECT_TRUE(x == vastreal(77)) << c.text;
    }
    in.clear();
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.remainder) << c.text;
  }
}

TEST(textextraction, RecordFields) {
  std::istringstream in("12345 0.5 1.2");
  vastreal a, b, c;
  in >> a >> b >> c;
  EXPECT_EQ(limbsof(a), std::vector<uint64_t>{12345});
  EXPECT_EQ(a.vr->exp, 1);
  EXPECT_EQ(a.vr->prec, 1u);
  EXPECT_EQ(limbsof(b), std::vector<uint64_t>{5000000000000000000});
  EXPECT_EQ(b.vr->exp, 0);
  EXPECT_EQ(limbsof(c), (std::vector<uint64_t>{1, 2000000000000000000}));
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
  // 10^-46: two all-zero groups after the point are dropped and counted in the exponent
  std::istringstream small("0." + zeros(45) + "1");
  small >> a;
  EXPECT_EQ(limbsof(a), std::vector<uint64_t>{100000000000});
  EXPECT_EQ(a.vr->exp, -2);
}

TEST(textextraction, FailedStreamReadsNothing) {
  std::istringstream in("5");
  in.setstate(std::ios::failbit);
  vastreal x(3);
  in >> x;
  EXPECT_TRUE(x == vastreal(3));
  in.clear();
  in >> x;
  EXPECT_TRUE(x == vastreal(5));
}

// value(text) for text of the forms written here: [-]I[.F][eX] in radix Basedigit, as the
// rational number N * radix^s; returned as N and s.
void textvalue(const std::string& text, mpz_t N, long& s) {
  size_t i = 0;
  bool negative = false;
  if (text[i] == '-') negative = true, ++i;
  std::string digits;
  long fraction = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.')
      point = true;
    else {
      digits += text[i];
      fraction += point;
    }
  }
  long exponent = i < text.size() ? std::stol(text.substr(i + 1)) : 0;
  mpz_set_str(N, digits.c_str(), static_cast<int>(Basedigit));
  if (negative) mpz_neg(N, N);
  s = exponent - fraction;
}

bool samevalue(const std::string& a, const std::string& b) {
  mpz_t A, B, t;
  mpz_inits(A, B, t, nullptr);
  long sa, sb;
  textvalue(a, A, sa);
  textvalue(b, B, sb);
  // A r^sa == B r^sb: scale the one with the larger power
  if (sa > sb) {
    mpz_ui_pow_ui(t, Basedigit, static_cast<unsigned long>(sa - sb));
    mpz_mul(A, A, t);
  } else {
    mpz_ui_pow_ui(t, Basedigit, static_cast<unsigned long>(sb - sa));
    mpz_mul(B, B, t);
  }
  bool same = mpz_cmp(A, B) == 0;
  mpz_clears(A, B, t, nullptr);
  return same;
}

// text -> number -> text keeps the value (GMP compares the two texts as rationals), in both
// notations and through the constructor and extraction alike, in every radix.
TEST_F(textiotest, RoundTripsInEveryRadix) {
  std::mt19937_64 random(testseed());
  for (int radix = 2; radix <= 36; ++radix) {
    selectbase(radix);
    // digits that can be written in input text: no 'e' in radixes above 14
    std::string alphabet;
    for (int d = 0; d < radix; ++d)
      if (d != 14) alphabet += digitalphabet[d];
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 60), exponent(-200, 200);
    for (int trial = 0; trial < 40; ++trial) {
      std::string text = trial % 2 ? "-" : "";
      int integer = length(random), fraction = length(random);
      if (integer + fraction == 0) integer = 1;
      for (int i = 0; i < integer; ++i) text += alphabet[pick(random)];
      if (fraction > 0) text += '.';
      for (int i = 0; i < fraction; ++i) text += alphabet[pick(random)];
      if (trial % 3) {
        text += 'e';
        text += std::to_string(exponent(random));
      }
      const std::string where = "radix " + std::to_string(radix) + ", text " + text + ", seed " +
                                std::to_string(testseed());

      vastreal x(text.c_str());
      std::istringstream in(text);
      vastreal y;
      in >> y;
      ASSERT_FALSE(in.fail()) << where;
      EXPECT_TRUE(x == y) << where;
      const std::string e = print(x), p = print(x, true);
      if (x.sign() == 0) {
        EXPECT_EQ(e, "0") << where;
        continue;
      }
      EXPECT_TRUE(samevalue(text, e)) << where << " printed " << e;
      EXPECT_TRUE(samevalue(text, p)) << where << " printed " << p;
      EXPECT_TRUE(vastreal(e.c_str()) == x) << where;
      EXPECT_TRUE(vastreal(p.c_str()) == x) << where;
      EXPECT_EQ(print(vastreal(e.c_str())), e) << where;
    }
  }
}

// Output in radix 10 against GMP's digits for long numbers held on disk: the blocks of at most
// Maxblocksize limbs join without a seam.
TEST(textoutput, LongNumberOnDiskMatchesGmp) {
  std::mt19937_64 random(testseed());
  std::string digits(5000, '0');
  for (char& c : digits) c = static_cast<char>('0' + random() % 10);
  digits[0] = '7';
  vastreal x(digits.c_str()); // built in memory under the default settings
  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  x.location(DISK);
  EXPECT_EQ(print(x, true), digits);
  mpz_t N;
  mpz_init_set_str(N, digits.c_str(), 10);
  char* gmp = mpz_get_str(nullptr, 10, N);
  EXPECT_EQ(print(x, true), std::string(gmp));
  free(gmp);
  mpz_clear(N);
  restartsettings();
}

// Long runs of limbs are formatted by tasks on several threads: the same text as on one thread,
// with the point before, inside and after the limbs, across the batches of formatted limbs, in
// both notations and in the radixes with the most and the fewest digits per limb.
TEST(textoutput, SameTextOnEveryThreadCount) {
  constexpr int32_t LIMBS = 300001; // beyond one batch of 2^18 limbs, not a whole task
  struct threadcase {
    int32_t radix;
    int32_t exp;
    int32_t limbs = LIMBS;
  };
  // Three batches and a part: each of the two buffers filled again while the other is written.
  constexpr int32_t THREEBATCHES = 3 * (1 << 18) + 5;
  const threadcase cases[] = {{10, 1},
                              {10, 123457},
                              {10, -7},
                              {10, LIMBS + 3},
                              {2, 270000},
                              {36, 0},
                              {10, 600000, THREEBATCHES}};
  std::mt19937_64 random(testseed());
  const uint32_t before = NProcessors;
  for (const threadcase& c : cases) {
    radixguard guard(c.radix);
    std::vector<uint64_t> limbs(static_cast<size_t>(c.limbs));
    for (uint64_t& limb : limbs) limb = random() % Base;
    limbs.front() = 1 + random() % (Base - 1);
    limbs.back() = 1 + random() % (Base - 1);
    const vastreal x = makenumber(limbs, c.exp, -1);
    for (bool positional : {true, false}) {
      NProcessors = 1;
      const std::string one = print(x, positional);
      NProcessors = 3;
      EXPECT_TRUE(print(x, positional) == one)
          << "radix " << c.radix << ", exponent " << c.exp << ", positional " << positional;
    }
  }
  NProcessors = before;
}

// Counts the characters written to it and keeps the first and the last few.
class countingbuffer : public std::streambuf {
public:
  uint64_t count = 0;
  std::string head, tail;

protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t k = static_cast<size_t>(n);
    if (head.size() < KEPT) head.append(s, std::min(k, KEPT - head.size()));
    tail.append(s + (k > KEPT ? k - KEPT : 0), std::min(k, KEPT));
    if (tail.size() > KEPT) tail.erase(0, tail.size() - KEPT);
    count += k;
    return n;
  }
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

private:
  static constexpr size_t KEPT = 40;
};

// Positional output beyond 2^32 characters, from a number on disk with small blocks: 4.37e9
// zeros after the stored limbs (exponent 230000000 limbs), then before them.
TEST(textoutput, PositionalOutputBeyondFourGigacharacters) {
  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  std::vector<uint64_t> limbs(12, 1111111111111111111ull);
  limbs[0] = 7;
  const int32_t exp = 230000000;
  {
    vastreal x = makenumber(limbs, exp);
    ASSERT_EQ(x.location(), DISK);
    countingbuffer buffer;
    std::ostream out(&buffer);
    out << fixednotation << x;
    EXPECT_EQ(buffer.count, 1 + 11 * 19 + uint64_t{exp - 12} * 19);
    EXPECT_EQ(buffer.head, "7" + std::string(39, '1'));
    EXPECT_EQ(buffer.tail, zeros(40));
  }
  {
    vastreal x = makenumber(limbs, -exp, -1);
    countingbuffer buffer;
    std::ostream out(&buffer);
    out << fixednotation << x;
    EXPECT_EQ(buffer.count, 3 + uint64_t{exp} * 19 + 12 * 19);
    EXPECT_EQ(buffer.head, "-0." + zeros(37));
    EXPECT_EQ(buffer.tail, std::string(40, '1'));
  }
  restartsettings();
}

// A number longer than Memorytreshold limbs is read through a scratch file and has the value of
// the same text read with the default threshold.
TEST(textextraction, LongNumberSpillsToScratchFile) {
  std::mt19937_64 random(testseed());
  std::string text = "-";
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('0' + random() % 10);
  text[1] = '3';
  text += ".";
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('0' + random() % 10);
  text += "000000000000000000000000000000000000000000e-7";

  std::istringstream shortread(text);
  vastreal reference;
  shortread >> reference;
  ASSERT_FALSE(shortread.fail());
  const std::string expected = print(reference);
  EXPECT_TRUE(reference == vastreal(text.c_str()));
  reference = vastreal();

  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  std::istringstream longread(text + " tail");
  vastreal x;
  longread >> x;
  ASSERT_FALSE(longread.fail());
  EXPECT_EQ(x.location(), DISK);
  EXPECT_GT(x.vr->size, 8u);
  EXPECT_EQ(print(x), expected);
  std::string rest;
  longread >> rest;
  EXPECT_EQ(rest, "tail");
  x = vastreal();
  EXPECT_TRUE(scratchfiles().empty());
  restartsettings();
}

// A scratch file that cannot grow (a file-size limit of 100 bytes lets the first spill of 64
// bytes through and stops the first append) stops the read.
void readwithfilelimit(const std::string& text, rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::istringstream in(text);
  vastreal x;
  in >> x;
}

TEST(textextraction, FailedSpillWriteStops) {
  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  EXPECT_DEATH(readwithfilelimit(std::string(400, '7'), 100),
               "Assertion failed at vastreal line [0-9]+: fs.good \\(\\)");
  restartsettings();
}

} // namespace
