// Using the library: e and ln 2 to 1000 decimal digits.
//
//   build/constants [digits]
#include "number/vastreal.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  const uint32_t digits =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000;

  // A precision makes a number inexact: functions of it work to that many digits.
  const vastreal one(1, digits);
  const vastreal e = exp(one);
  const vastreal ln2 = log(vastreal(2, digits));

  // fixednotation applies to the next number only.
  std::cout << "e = " << fixednotation << e << '\n';
  std::cout << "ln 2 = " << fixednotation << ln2 << '\n';
  // Arithmetic with exact integers keeps the precision of the inexact operand.
  std::cout << "e^2 - 7 = " << e * e - vastreal(7) << '\n';
}
