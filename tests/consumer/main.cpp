// A user's program: the standard mathematical functions next to the library's, globals named
// like the library's internals, and sqrt(2) to 1000 digits checked by exact integer arithmetic.
#include <vastreal/vastreal.h>

#include "storage/datastore.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <type_traits>

// Names of the library's internals: the header declares none of them, and the library's own
// data and functions of those names live in a namespace, so the user's globals compile and link.
enum { MEMORY, DISK };
int Base = 7;
unsigned long modulus = 7;
unsigned Memorytreshold = 7;
// The signatures of two of the library's functions (selectbase's own file defines one of them).
int32_t factorize(uint64_t n, uint64_t* out) {
  out[0] = n;
  return 1;
}
void assertionfailed(const char*, int, const char*) {}

static_assert(VASTREAL_VERSION_MAJOR >= 0 && VASTREAL_VERSION_MINOR >= 0 &&
              VASTREAL_VERSION_PATCH >= 0);

int main() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what), ++failures;
  };

  // Built-in arguments reach the standard functions.
  static_assert(std::is_same_v<decltype(pow(2.0, 3)), double>);
  static_assert(std::is_same_v<decltype(sqrt(2.0)), double>);
  check(pow(2.0, 3) == 8 && pow(2, 3) == 8 && sqrt(4.0) == 2 && sqrt(4) == 2, "pow, sqrt");
  check(log(1.0) == 0 && exp(0.0) == 1 && floor(2.5) == 2 && floor(-1) == -1, "log, exp, floor");
  uint64_t factor = 0;
  assertionfailed("", 0, "");
  check(CONSUMER_DATASTORE == 1 && MEMORY == 0 && DISK == 1 && Base == 7 && modulus == 7 &&
            Memorytreshold == 7 && factorize(12, &factor) == 1 && factor == 12,
        "the user's names");

  // The radix, chosen before any number is made (10, the default).
  selectbase(10);

  // sqrt(2) to 1000 digits: N = the first 1001 digits as an integer has N^2 <= 2 10^2000 <
  // (N + 1)^2.
  const vastreal root = sqrt(vastreal(2LL, 1020));
  std::ostringstream text;
  text << fixednotation << root;
  const std::string digits = text.str().substr(0, 1002);
  check(digits.size() == 1002 && digits.compare(0, 2, "1.") == 0, "the text of sqrt(2)");
  const vastreal n((digits.substr(0, 1) + digits.substr(2)).c_str(), EXACT);
  vastreal next = n;
  next += vastreal(1);
  const vastreal two("2e2000", EXACT);
  check(n * n <= two && two < next * next, "1000 digits of sqrt(2)");
  check(std::fabs(static_cast<double>(root) - std::numbers::sqrt2) < 1e-15, "as a double");

  std::cout << digits << '\n';
  return failures == 0 ? 0 : 1;
}
