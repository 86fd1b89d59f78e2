// Independent cross-checks at a million digits in radixes 10, 16 and 7: the two iterations
// (methods 1 and 2) print every character the series (method 0) prints, and so does the
// library's pi. All runs keep their numbers and transforms in memory. Each case is a ctest entry
// of its own, so that ctest -j runs them side by side (a case takes one to two seconds in a
// Release build).
#include "config/sanitizer.h"
#include "program/plausibility.h"

#include "pirun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

using namespace vastreal_internal;

namespace {

// A million digits; under AddressSanitizer, whose runs take about eight times as long, a tenth
// of them (the Release build holds the million).
#if VASTREAL_ADDRESSSANITIZER
constexpr uint32_t DIGITS = 100000;
#else
constexpr uint32_t DIGITS = 1000000;
#endif
const std::string INMEMORY = "RAMSIZE=1073741824 MEMORYTRESHOLD=134217728";

// Method 0's text for DIGITS digits in the radix, checked for its length and, where tests/data
// holds the radix, against the reference digits it covers.
std::string seriespi(int radix) {
  pirun run = rundiduze(DIGITS, 0, radix, INMEMORY);
  EXPECT_EQ(run.status, 0) << run.err;
  radixguard guard(radix);
  EXPECT_EQ(run.out.size(), plannedcharacters(plannedlimbs(DIGITS)) + 1);
  const std::string reference = referencedigits(radix);
  if (!reference.empty() && !run.out.empty()) {
    const size_t both = std::min(reference.size(), run.out.size() - 1);
    EXPECT_EQ(run.out.substr(0, both), reference.substr(0, both)) << "method 0 against tests/data";
  }
  return run.out;
}

// Names the first character where got differs from expected.
void expectsametext(const std::string& got, const std::string& expected) {
  ASSERT_EQ(got.size(), expected.size());
  size_t wrong = 0;
  while (wrong < got.size() && got[wrong] == expected[wrong]) ++wrong;
  EXPECT_EQ(wrong, got.size()) << "first different character at " << wrong << " of "
                               << got.size() << ": method 0 has "
                               << expected.substr(wrong, 40) << ", got " << got.substr(wrong, 40);
}

class CrossCheckMethods : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CrossCheckMethods, IterationPrintsTheDigitsOfTheSeries) {
  auto [radix, method] = GetParam();
  const std::string series = seriespi(radix);
  pirun run = rundiduze(DIGITS, method, radix, INMEMORY);
  ASSERT_EQ(run.status, 0) << run.err;
  expectsametext(run.out, series);
}

INSTANTIATE_TEST_SUITE_P(InMemory, CrossCheckMethods,
                         testing::Combine(testing::Values(10, 16, 7), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return "Radix" + std::to_string(std::get<0>(info.param)) + "Method" +
                                  std::to_string(std::get<1>(info.param));
                         });

class CrossCheckLibrary : public testing::TestWithParam<int> {};

TEST_P(CrossCheckLibrary, LibraryPiPrintsTheDigitsOfTheProgram) {
  const int radix = GetParam();
  const std::string series = seriespi(radix);
  restartsettings({{"RAMSIZE", "1073741824"}, {"MEMORYTRESHOLD", "134217728"}});
  radixguard guard(radix);
  std::ostringstream out;
  out << fixednotation << pi(DIGITS) << '\n';
  expectsametext(out.str(), series);
}

INSTANTIATE_TEST_SUITE_P(InMemory, CrossCheckLibrary, testing::Values(10, 16, 7),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Radix" + std::to_string(info.param);
                         });

} // namespace
