// The command line of diduze: errors and exit codes, the parameter report and the start line.
#include "program/commandline.h"

#include "number/vastreal.h"
#include "program/guardprecision.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

// Runs readarguments in this process. The program name goes in first, so each case lists only the
// arguments after it. The array has no null entry after the last argument, unlike the one main
// receives, so the count is the only thing that marks its end.
int readargs(std::vector<const char*> argv, runarguments& args, std::string& err) {
  argv.insert(argv.begin(), "diduze");
  std::ostringstream out;
  int status = readarguments(static_cast<int>(argv.size()), argv.data(), args, out);
  err = out.str();
  return status;
}

// Compared whole, so a change of wording or spacing in the program's usage text has to be repeated
// here.
const char* const USAGE = "USAGE: diduze digits [method] [base]\n"
                          "    method: 0 = Chudnovskys' binsplit\n"
                          "            1 = Gauss-Legendre\n"
                          "            2 = Borweins' quartic\n"
                          "    base must be 2...36\n";

} // namespace

// A case with several bad arguments shows which one is reported: "0", "7", "99" names only the
// digits, and "100", "-1", "99" only the method. 4294967296 is 2^32, the first count that a
// uint32_t cannot hold.
TEST(CommandLine, ArgumentErrorsInArgumentOrder) {
  struct testcase {
    std::vector<const char*> argv;
    int status;
    std::string message;
  };
  const testcase cases[] = {
      {{}, EXIT_USAGE, USAGE},
      {{"0"}, EXIT_ARGUMENTS, "Invalid argument digits: 0\n"},
      {{"abc"}, EXIT_ARGUMENTS, "Invalid argument digits: abc\n"},
      {{"-5"}, EXIT_ARGUMENTS, "Invalid argument digits: -5\n"},
      {{"4294967296"}, EXIT_ARGUMENTS, "Invalid argument digits: 4294967296\n"},
      {{""}, EXIT_ARGUMENTS, "Invalid argument digits: \n"},
      {{"0", "7", "99"}, EXIT_ARGUMENTS, "Invalid argument digits: 0\n"},
      {{"100", "3"}, EXIT_ARGUMENTS, "Method must be 0, 1 or 2\n"},
      {{"100", "x"}, EXIT_ARGUMENTS, "Method must be 0, 1 or 2\n"},
      {{"100", "-1", "99"}, EXIT_ARGUMENTS, "Method must be 0, 1 or 2\n"},
      {{"100", "1", "37"}, EXIT_ARGUMENTS, "Invalid argument base: 37\n"},
      {{"100", "1", "1"}, EXIT_ARGUMENTS, "Invalid argument base: 1\n"},
      {{"100", "1", "ten"}, EXIT_ARGUMENTS, "Invalid argument base: ten\n"},
  };
  for (const testcase& c : cases) {
    runarguments args;
    std::string err;
    EXPECT_EQ(readargs(c.argv, args, err), c.status) << c.message;
    EXPECT_EQ(err, c.message);
  }
}

// Reading stops at the first character that is not part of the number, so "100x" gives 100, and a
// leading blank or plus sign is accepted. A missing method becomes 0 and a missing base 10;
// arguments after the third are ignored. 4294967295 passes here because the precision limit is
// checked separately, by checkdigits.
TEST(CommandLine, ArgumentsReadAsTheRuntimeReadsNumbers) {
  struct testcase {
    std::vector<const char*> argv;
    uint32_t digits;
    int32_t method, base;
  };
  const testcase cases[] = {
      {{"100x"}, 100, 0, 10},
      {{" 42"}, 42, 0, 10},
      {{"+7", "+2", "16"}, 7, 2, 16},
      {{"4294967295", "1", "36"}, 4294967295u, 1, 36},
      {{"5", "0", "2", "extra", "ignored"}, 5, 0, 2},
      {{"5", "1x", "8y"}, 5, 1, 8},
  };
  for (const testcase& c : cases) {
    // A fresh object for each case, so that a value left by the previous case cannot pass for a
    // default.
    runarguments args;
    std::string err;
    ASSERT_EQ(readargs(c.argv, args, err), EXIT_OK) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(args.digits, c.digits);
    EXPECT_EQ(args.method, c.method);
    EXPECT_EQ(args.base, c.base);
  }
}

// Runs the built binary, so the exit status and both output streams are covered. Since err is
// compared whole, a refused run must print its message alone, without the settings report.
TEST(CommandLine, ProgramExitCodes) {
  struct testcase {
    std::string args;
    int status;
    std::string err;
  };
  // With 19 base-10 digits to a limb, the limits of methods 1 and 2 differ by 4294966017 -
  // 4294965979 = 38 digits, which is two limbs.
  const testcase cases[] = {
      {"", EXIT_USAGE, USAGE},
      {"0", EXIT_ARGUMENTS, "Invalid argument digits: 0\n"},
      {"10 1 37", EXIT_ARGUMENTS, "Invalid argument base: 37\n"},
      // Digit counts whose working precision a number cannot hold, refused before any output.
      {"4294967295 1", EXIT_ARGUMENTS,
       "Invalid argument digits: 4294967295 (at most 4294966017 base-10 digits with method 1)\n"},
      {"4294967202 2", EXIT_ARGUMENTS,
       "Invalid argument digits: 4294967202 (at most 4294965979 base-10 digits with method 2)\n"},
      {"4294967295 0 2", EXIT_ARGUMENTS,
       "Invalid argument digits: 4294967295 (at most 4294963134 base-2 digits with method 0)\n"},
  };
  for (const testcase& c : cases) {
    std::string out, err;
    EXPECT_EQ(runcommand(std::string(DIDUZE_BINARY) + " " + c.args, out, err), c.status) << c.args;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
  }
}

TEST(CommandLine, ReportAndStartLine) {
  struct testcase {
    std::string base;
    std::string radixlines;
  };
  // Base is Basedigit to the power Basedigits, the largest such power below 2^64: 10^19, 16^15 =
  // 2^60 and 30^13. The factors are the distinct primes of the radix, so 16 lists 2 once.
  const testcase cases[] = {
      {"10", "Base = 10000000000000000000\nBasedigit = 10\nBasedigits = 19\nNBasefactors = 2\n"
             "Basefactors = 2, 5\nCalculating pi to 7 base-10 digits\n"},
      {"16", "Base = 1152921504606846976\nBasedigit = 16\nBasedigits = 15\nNBasefactors = 1\n"
             "Basefactors = 2\nCalculating pi to 7 base-16 digits\n"},
      {"30", "Base = 15943230000000000000\nBasedigit = 30\nBasedigits = 13\nNBasefactors = 3\n"
             "Basefactors = 2, 3, 5\nCalculating pi to 7 base-30 digits\n"},
  };
  const std::string settingslines = "Ramsize = 16777216\nCacheL1size = 8192\nCacheL2size = 262144\n"
                                    "Cacheburst = 32\nMaxblocksize = 1572864\n"
                                    "Memorytreshold = 16384\nBlocksize = 16384\nNProcessors = " +
                                    std::to_string(runnerthreads()) + // 1 by default
                                    "\nCachetreshold = 32768\nCacheburstblocksize = 4\n"
                                    "Cachemaxblocksize = 1024\nCacheblocksize = 32\n";
  for (const testcase& c : cases) {
    std::string out, err;
    ASSERT_EQ(runcommand(std::string(DIDUZE_BINARY) + " 7 0 " + c.base, out, err), EXIT_OK) << err;
    // Only the beginning is compared, because the lines of the calculation follow the report. If
    // err is shorter than expected, substr returns what there is and the comparison fails with
    // both texts shown.
    EXPECT_EQ(err.substr(0, settingslines.size() + c.radixlines.size()),
              settingslines + c.radixlines);
  }
}

// The largest accepted count of each method is the last one whose working precision, with the
// library's margin, a number holds.
TEST(CommandLine, LargestDigitCountOfEachMethodAndRadix) {
  for (int32_t radix : {2, 7, 10, 13, 16, 36}) {
    // Has to come before Basedigits is read and the limits are computed, since the number of
    // digits in a limb depends on the radix.
    radixguard guard(radix);
    const uint32_t b = static_cast<uint32_t>(Basedigits);
    for (int32_t method : {METHOD_CHUDNOVSKY, METHOD_GAUSSLEGENDRE, METHOD_BORWEIN}) {
      const uint32_t extra = method == METHOD_GAUSSLEGENDRE ? GAUSSLEGENDREEXTRALIMBS
                             : method == METHOD_BORWEIN     ? BORWEINEXTRALIMBS
                                                            : CHUDNOVSKYEXTRALIMBS;
      const uint32_t largest = largestdigits(extra);
      // Equality, not just an upper bound: the largest count must use up the precision exactly.
      // The sum is taken in 64 bits because it lies close to the top of the 32-bit range.
      EXPECT_EQ(uint64_t{workingdigits(largest, extra)} + LIBRARYMARGINLIMBS * b, maxprecision())
          << "radix " << radix << " method " << method;
      // Both checkdigits calls write to this one stream, so the final comparison also proves that
      // the accepted count printed nothing.
      std::ostringstream err;
      EXPECT_EQ(checkdigits({largest, method, radix}, err), EXIT_OK);
      EXPECT_EQ(checkdigits({largest + 1, method, radix}, err), EXIT_ARGUMENTS);
      EXPECT_EQ(err.str(), "Invalid argument digits: " + std::to_string(largest + 1) +
                               " (at most " + std::to_string(largest) + " base-" +
                               std::to_string(radix) + " digits with method " +
                               std::to_string(method) + ")\n");
    }
  }
}
