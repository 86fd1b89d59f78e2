// Argument reading and the parameter report.
#include "program/commandline.h"

#include "config/radix.h"
#include "config/settings.h"
#include "program/guardprecision.h"

#include <cctype>
#include <ostream>

using namespace vastreal_internal;

namespace {

// Reads a decimal integer as stream extraction does: leading white space, an optional sign,
// digits up to the first other character. Fails when no digit follows, or when the value does
// not fit the target. A negative count of digits is refused (unsigned is false only for the
// signed arguments).
bool readinteger(const char* text, int64_t lowest, int64_t highest, int64_t& value) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  // Either sign is consumed here, but only '-' sets the flag.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // At most one sign is taken: "+-5", "- 5" and an empty string all fail here.
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    v = v * 10 + (*text - '0');
    // The one unit above highest admits the magnitude of the lowest int32_t: "-2147483648" reaches
    // 2147483648, which equals highest + 1, and is negated below. Stopping at once also keeps v *
    // 10 far from overflow, since with the callers' limits v is at most 2^32 when the next digit
    // comes.
    if (v > highest + 1) return false; // too long for the target type
  }
  if (negative) v = -v;
  // Settles what the loop let through: "4294967296" passes the loop when highest is UINT32_MAX but
  // is refused here, as is a negative number when lowest is 0. value is stored only after this
  // test, so a failed read leaves it unchanged.
  if (v < lowest || v > highest) return false;
  value = v;
  return true;
}

void writeusage(std::ostream& err) {
  err << "USAGE: diduze digits [method] [base]\n"
      << "    method: 0 = Chudnovskys' binsplit\n"
      << "            1 = Gauss-Legendre\n"
      << "            2 = Borweins' quartic\n"
      << "    base must be 2...36" << std::endl;
}

} // namespace

// Each field is stored as soon as its own argument passes, so an error in a later argument leaves
// the earlier fields changed. An argument that is not given leaves its field as the caller had it.
int readarguments(int argc, const char* const* argv, runarguments& args, std::ostream& err) {
  if (argc < 2) {
    writeusage(err);
    return EXIT_USAGE;
  }
  int64_t value;
  // The order of the tests matters: value is unset until readinteger succeeds. Zero is in range
  // for the reader, so it is refused separately.
  if (!readinteger(argv[1], 0, UINT32_MAX, value) || value == 0) {
    err << "Invalid argument digits: " << argv[1] << std::endl;
    return EXIT_ARGUMENTS;
  }
  args.digits = static_cast<uint32_t>(value);
  if (argc > 2) {
    if (!readinteger(argv[2], INT32_MIN, INT32_MAX, value) || value < METHOD_CHUDNOVSKY ||
        value > METHOD_BORWEIN) {
      err << "Method must be 0, 1 or 2" << std::endl;
      return EXIT_ARGUMENTS;
    }
    args.method = static_cast<int32_t>(value);
  }
  if (argc > 3) {
    if (!readinteger(argv[3], INT32_MIN, INT32_MAX, value) || value < 2 || value > 36) {
      err << "Invalid argument base: " << argv[3] << std::endl;
      return EXIT_ARGUMENTS;
    }
    args.base = static_cast<int32_t>(value);
  }
  return EXIT_OK;
}

int checkdigits(const runarguments& args, std::ostream& err) {
  // Each margin must match the one the method's routine passes to workingdigits, or the limit
  // would not fit its working precision.
  const uint32_t extralimbs = args.method == METHOD_GAUSSLEGENDRE ? GAUSSLEGENDREEXTRALIMBS
                              : args.method == METHOD_BORWEIN     ? BORWEINEXTRALIMBS
                                                                  : CHUDNOVSKYEXTRALIMBS;
  const uint32_t largest = largestdigits(extralimbs);
  if (args.digits <= largest) return EXIT_OK;
  err << "Invalid argument digits: " << args.digits << " (at most " << largest << " base-"
      << Basedigit << " digits with method " << args.method << ")" << std::endl;
  return EXIT_ARGUMENTS;
}

void reportparameters(std::ostream& err) {
  err << "Ramsize = " << Ramsize << '\n'
      << "CacheL1size = " << CacheL1size << '\n'
      << "CacheL2size = " << CacheL2size << '\n'
      << "Cacheburst = " << Cacheburst << '\n'
      << "Maxblocksize = " << Maxblocksize << '\n'
      << "Memorytreshold = " << Memorytreshold << '\n'
      << "Blocksize = " << Blocksize << '\n'
      << "NProcessors = " << NProcessors << '\n'
      << "Cachetreshold = " << Cachetreshold << '\n'
      << "Cacheburstblocksize = " << Cacheburstblocksize << '\n'
      << "Cachemaxblocksize = " << Cachemaxblocksize << '\n'
      << "Cacheblocksize = " << Cacheblocksize << '\n'
      << "Base = " << Base << '\n'
      << "Basedigit = " << Basedigit << '\n'
      << "Basedigits = " << Basedigits << '\n'
      << "NBasefactors = " << NBasefactors << '\n'
      << "Basefactors = ";
  // The separator goes before every factor but the first.
  for (int32_t i = 0; i < NBasefactors; ++i) err << (i ? ", " : "") << Basefactors[i];
  err << std::endl;
}
