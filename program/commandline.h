// The command line of diduze: digits [method] [base], its usage text, errors and exit codes,
// and the report of the tuning parameters.
#pragma once

#include <cstdint>
#include <iosfwd>

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ARGUMENTS = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_OUTPUT = 3; // the digits could not be written (full disk, closed output)

inline constexpr int32_t METHOD_CHUDNOVSKY = 0;
inline constexpr int32_t METHOD_GAUSSLEGENDRE = 1;
inline constexpr int32_t METHOD_BORWEIN = 2;

struct runarguments {
  uint32_t digits = 0;
  int32_t method = METHOD_CHUDNOVSKY;
  int32_t base = 10;
};

// Reads the arguments (argv[1..argc-1]; beyond the third they are ignored). On an error writes
// the usage or the error line to err and returns its exit code; returns EXIT_OK otherwise.
int readarguments(int argc, const char* const* argv, runarguments& args, std::ostream& err);

// Once the radix is selected: the digit count against the largest the method's working
// precision allows in this radix. Too many: writes one line naming that count to err and
// returns EXIT_ARGUMENTS; EXIT_OK otherwise.
int checkdigits(const runarguments& args, std::ostream& err);

// The 17-line parameter report.
void reportparameters(std::ostream& err);
