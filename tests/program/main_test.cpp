// The whole run of diduze: standard output holds exactly the digits of pi (checked against the
// reference digits of tests/data) and an end of line, for every method and for digit counts
// around the limb and transform boundaries; also with the numbers in scratch files, and the same
// on one thread and on four.
#include "pirun.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace vastreal_internal;

namespace {

// Digits per limb of the radixes tested.
const std::map<int, uint32_t> BASEDIGITS = {{2, 63},  {3, 40},  {8, 21}, {10, 19},
                                            {16, 15}, {30, 13}, {36, 12}};

// Digit counts: fixed ones, and one limb or one limb and a digit of the radix.
constexpr int64_t ONELIMB = -1;
constexpr int64_t ONELIMBANDONE = -2;

uint32_t digitcount(int64_t count, int radix) {
  if (count == ONELIMB) return BASEDIGITS.at(radix);
  if (count == ONELIMBANDONE) return BASEDIGITS.at(radix) + 1;
  return static_cast<uint32_t>(count);
}

void expectpi(const pirun& run, uint32_t digits, int method, int radix) {
  SCOPED_TRACE("diduze " + std::to_string(digits) + " " + std::to_string(method) + " " +
               std::to_string(radix));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(reported(run.err, "Basedigits"), BASEDIGITS.at(radix));
  std::string reference = referencedigits(radix);
  std::string expected = expectedoutput(reference, digits, BASEDIGITS.at(radix));
  ASSERT_LT(expected.size(), reference.size()) << "reference too short";
  ASSERT_FALSE(run.out.empty());
  ASSERT_EQ(run.out.back(), '\n');
  std::string got = run.out.substr(0, run.out.size() - 1);
  ASSERT_EQ(got.size(), expected.size());
  size_t wrong = 0;
  while (wrong < got.size() && got[wrong] == expected[wrong]) ++wrong;
  EXPECT_EQ(wrong, got.size()) << "first wrong character at " << wrong << " of " << got.size()
                               << ": expected " << expected.substr(wrong, 40) << ", got "
                               << got.substr(wrong, 40);
}

using picase = std::tuple<int, int, int64_t>; // method, radix, digit count

class PiDigits : public testing::TestWithParam<picase> {};

std::string picasename(const testing::TestParamInfo<picase>& info) {
  auto [method, radix, count] = info.param;
  std::string digits = count == ONELIMB         ? "OneLimb"
                       : count == ONELIMBANDONE ? "OneLimbAndOne"
                                                : std::to_string(count);
  return "Method" + std::to_string(method) + "Radix" + std::to_string(radix) + "Digits" + digits;
}

TEST_P(PiDigits, StandardOutputIsThePrintedDigitsOfPi) {
  auto [method, radix, count] = GetParam();
  uint32_t digits = digitcount(count, radix);
  expectpi(rundiduze(digits, method, radix), digits, method, radix);
}

INSTANTIATE_TEST_SUITE_P(
    AllMethods, PiDigits,
    testing::Combine(testing::Values(0, 1, 2), testing::Values(2, 3, 8, 10, 16, 30, 36),
                     testing::Values(1, 2, ONELIMB, ONELIMBANDONE, 100, 1000, 10000)),
    picasename);

TEST(PiDigits, HundredThousandDecimalDigitsByBinarySplitting) {
  expectpi(rundiduze(100000, 0, 10), 100000, 0, 10);
}

// Digit counts whose last digit kept was wrong while the term or step count followed the
// estimate alone, without a margin beyond the fraction digits kept.
class PiDigitsAtTheEdgeOfTheEstimate
    : public testing::TestWithParam<std::tuple<int, int, uint32_t>> {};

TEST_P(PiDigitsAtTheEdgeOfTheEstimate, LastDigitIsRight) {
  auto [method, radix, digits] = GetParam();
  expectpi(rundiduze(digits, method, radix), digits, method, radix);
}

INSTANTIATE_TEST_SUITE_P(Regression, PiDigitsAtTheEdgeOfTheEstimate,
                         testing::Values(std::tuple(0, 10, 1730u), std::tuple(0, 2, 3718u),
                                         std::tuple(0, 8, 1240u), std::tuple(0, 36, 109u),
                                         std::tuple(1, 2, 64u), std::tuple(1, 2, 568u),
                                         std::tuple(1, 8, 3088u), std::tuple(1, 16, 16u),
                                         std::tuple(2, 2, 568u), std::tuple(2, 8, 3088u)));

// Numbers longer than 8 limbs live in scratch files and transforms above 32 words run on disk.
const std::string ONDISK = "MEMORYTRESHOLD=8 BLOCKSIZE=4 MAXBLOCKSIZE=256";

class PiOnDisk : public testing::TestWithParam<std::tuple<int, int, uint32_t>> {};

TEST_P(PiOnDisk, SameDigitsAndNoScratchFileLeft) {
  auto [method, radix, digits] = GetParam();
  pirun run = rundiduze(digits, method, radix, ONDISK);
  EXPECT_EQ(reported(run.err, "Memorytreshold"), 8);
  EXPECT_EQ(reported(run.err, "Maxblocksize"), 32);
  expectpi(run, digits, method, radix);
  EXPECT_TRUE(scratchfiles().empty());
}

// Far more numbers on disk than a limit of 32 open files allows descriptors: the program keeps
// only a few files open at a time and prints the right digits.
TEST(PiOnDiskLowFileLimit, RightDigitsUnderThirtyTwoOpenFiles) {
  pirun run = rundiduze(10000, 0, 10, "ulimit -n 32; " + ONDISK);
  expectpi(run, 10000, 0, 10);
  EXPECT_TRUE(scratchfiles().empty());
}

// The same output, character for character, with one thread and with four, each method with
// its parallel parts at work (the series' halves, the iterations' independent steps), in memory
// and with the numbers in scratch files.
TEST(PiOnThreads, SameDigitsWithOneThreadAndFour) {
  struct threadcase {
    int method, radix;
    uint32_t digits;
    std::string settings;
  };
  const threadcase cases[] = {
      {0, 10, 60000, ""}, {0, 7, 60000, ""}, {1, 10, 30000, ""},
      {2, 16, 10000, ""}, {0, 10, 10000, ONDISK}, {1, 3, 3000, ONDISK},
  };
  for (const threadcase& c : cases) {
    SCOPED_TRACE("diduze " + std::to_string(c.digits) + " " + std::to_string(c.method) + " " +
                 std::to_string(c.radix) + " " + c.settings);
    const pirun one = rundiduze(c.digits, c.method, c.radix, "NPROCESSORS=1 " + c.settings);
    const pirun four = rundiduze(c.digits, c.method, c.radix, "NPROCESSORS=4 " + c.settings);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    // The reference digits reach these counts in radix 10, 16 and 3 (not in radix 7).
    if (c.radix != 7) expectpi(four, c.digits, c.method, c.radix);
    EXPECT_GT(four.out.size(), c.digits / 2);
    EXPECT_EQ(four.out, one.out);
    EXPECT_TRUE(scratchfiles().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, PiOnDisk,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values(10, 3),
                                          testing::Values(1000u)));
INSTANTIATE_TEST_SUITE_P(Longer, PiOnDisk, testing::Values(std::tuple(0, 10, 10000u)));

} // namespace
