// librarypi digits [radix]: the library's pi (pi(digits), the constant of number/pi.cpp) to
// standard output in positional notation with an end of line, as diduze prints its result, for
// bench/crosscheck.sh to hold against the program. The settings are those of the environment
// and vastreal.ini, read at start-up.
#include "number/vastreal.h"

#include <cstdlib>
#include <iostream>

using namespace vastreal_internal;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: librarypi digits [radix]" << std::endl;
    return 2;
  }
  const unsigned long digits = std::strtoul(argv[1], nullptr, 10);
  const long radix = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
  if (digits < 1 || digits > 0x7FFFFFFE || radix < 2 || radix > 36) {
    std::cerr << "librarypi: digits 1 to 2147483646, radix 2 to 36" << std::endl;
    return 2;
  }
  selectbase(static_cast<int32_t>(radix));
  std::cout << fixednotation << pi(static_cast<uint32_t>(digits)) << std::endl;
  return std::cout ? 0 : 1;
}
