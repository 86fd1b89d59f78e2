// The checks on the pi diduze prints: the planned sizes against what the program writes, a
// plausible pi passing, and a stop for each implausible value, record or character count.
#include "program/plausibility.h"

#include "core/vrstruct.h"

#include "pirun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace vastreal_internal;

namespace {

// The planned characters (and the end of line) are what diduze writes, in radixes whose limbs
// hold 63, 19, 15 and 12 digits (and 40 in radix 3, where 3 is "10"), for one limb, one limb and
// a digit, and many limbs.
TEST(Plausibility, PlannedCharactersAreWhatDiduzeWrites) {
  for (int radix : {2, 3, 10, 16, 36}) {
    radixguard guard(radix);
    for (uint32_t digits : {1u, static_cast<uint32_t>(Basedigits),
                            static_cast<uint32_t>(Basedigits) + 1, 1000u}) {
      SCOPED_TRACE("radix " + std::to_string(radix) + ", digits " + std::to_string(digits));
      pirun run = rundiduze(digits, 0, radix);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out.size(), plannedcharacters(plannedlimbs(digits)) + 1);
    }
  }
  radixguard guard(10);
  EXPECT_EQ(plannedlimbs(1000000), 52632u);
  EXPECT_EQ(plannedcharacters(52632), 999991u); // "3." and 52631 limbs of 19 digits
}

// The library's pi passes, in memory and in a scratch file, and the check counts exactly the
// characters the text and its end of line hand to the stream.
TEST(Plausibility, PiPassesAndItsTextIsCounted) {
  for (int radix : {2, 10, 16, 36}) {
    radixguard guard(radix);
    for (uint32_t digits : {1u, 1000u}) {
      for (int32_t location : {MEMORY, DISK}) {
        SCOPED_TRACE("radix " + std::to_string(radix) + ", digits " + std::to_string(digits) +
                     ", location " + std::to_string(location));
        vastreal p = pi(digits);
        p.location(location);
        std::ostringstream out;
        {
          const printcheck check(out, p, digits);
          out << fixednotation << p << std::endl;
          check.expectwritten();
        }
        EXPECT_EQ(out.str().size(), plannedcharacters(plannedlimbs(digits)) + 1);
        EXPECT_EQ(out.str(), expectedoutput(referencedigits(radix), digits,
                                            static_cast<uint32_t>(Basedigits)) +
                                 "\n");
        out << "more"; // the stream has its own buffer again
        EXPECT_EQ(out.str().substr(out.str().size() - 4), "more");
      }
    }
  }
}

// A record of the given limbs (most significant first), sign 1 and exponent exp.
vastreal handmade(const std::vector<uint64_t>& limbs, int32_t exp, uint32_t prec) {
  const uint32_t size = static_cast<uint32_t>(limbs.size());
  vrstruct* record = new vrstruct(size, nullptr, MEMORY, true, 1, exp, prec);
  std::copy(limbs.begin(), limbs.end(), record->prepareblock(0, size));
  record->storeblock();
  return vastreal(record);
}

// Each implausible pi stops with its condition, before a character reaches the (unbuffered)
// output file, and a pi in a scratch file leaves no file behind. Radix 10, 1000 digits: 53 limbs.
TEST(PlausibilityDeathTest, ImplausiblePiStopsBeforeItsText) {
  struct badcase {
    const char* name;
    std::function<vastreal()> make;
    const char* condition;
  };
  const uint32_t digits = 1000;
  const uint64_t base = Base;
  const std::vector<badcase> cases = {
      {"zero", [] { return vastreal(0); }, "pi lies in \\[3, 4\\)"},
      {"negative", [] { return -pi(1000); }, "pi lies in \\[3, 4\\)"},
      {"pi - 1", [] { return pi(1000) - vastreal(1); }, "pi lies in \\[3, 4\\)"},
      {"pi + 1", [] { return pi(1000) + vastreal(1); }, "pi lies in \\[3, 4\\)"},
      {"a limb of Base", [base] { return handmade({3, base, 1}, 1, 3); },
       "every limb of pi < Base"},
      {"pi * Base",
       [] {
         vastreal p = pi(1000);
         p.exponent(p.exponent() + Basedigits);
         return p;
       },
       "pi's exponent is one limb"},
      {"pi / Base",
       [] {
         vastreal p = pi(1000);
         p.exponent(0);
         return p;
       },
       "pi's exponent is one limb"},
      {"one limb short", [] { return pi(1000 - 19); }, "pi holds the planned number of limbs"},
      {"one limb long", [] { return pi(1000 + 19); }, "pi holds the planned number of limbs"},
      {"a limb less stored than its precision",
       [] {
         vastreal shorter = pi(1000 - 19);
         shorter.precision(1000);
         return shorter;
       },
       "pi holds the planned number of limbs"},
  };
  for (const badcase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t location : {MEMORY, DISK}) {
      EXPECT_DEATH(
          {
            std::ofstream file;
            file.rdbuf()->pubsetbuf(nullptr, 0);
            file.open("digits.txt");
            vastreal p = c.make();
            p.location(location);
            const printcheck check(file, p, digits);
            file << fixednotation << p << std::endl;
          },
          std::string("Assertion failed at diduze line [0-9]+: ") + c.condition);
      std::ifstream file("digits.txt");
      EXPECT_EQ(file.peek(), std::ifstream::traits_type::eof()) << "location " << location;
      EXPECT_TRUE(scratchfiles().empty()) << "location " << location;
    }
  }
}

// Fewer or more characters than planned stop after the text.
TEST(PlausibilityDeathTest, CharacterCountOtherThanPlannedStops) {
  EXPECT_DEATH(checkwritten(999990, 999991),
               "Assertion failed at diduze line [0-9]+: the planned number of characters written");
  const vastreal p = pi(1000);
  for (const char* text : {"3.14\n", "3.1415\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_DEATH(
        {
          std::ostringstream out;
          const printcheck check(out, p, 1000);
          out << fixednotation << p << text;
          check.expectwritten();
        },
        "the planned number of characters written");
  }
  std::ostringstream out;
  const printcheck check(out, p, 1000);
  out << fixednotation << p << '\n';
  check.expectwritten();
}

} // namespace
