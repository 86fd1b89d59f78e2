// The table of small primes: all 6543 primes from 2 to 65537 inclusive (every prime below 2^16,
// plus 65537), ascending, computed at compile time by a sieve.
#pragma once

#include <array>
#include <cstdint>

namespace vastreal_internal {

inline constexpr int NSMALLPRIMES = 6543;
inline constexpr uint32_t SMALLPRIMELIMIT = 65537;

namespace detail {
constexpr std::array<uint64_t, NSMALLPRIMES> makesmallprimes() {
  std::array<bool, SMALLPRIMELIMIT + 1> composite{};
  std::array<uint64_t, NSMALLPRIMES> primes{};
  int count = 0;
  for (uint32_t n = 2; n <= SMALLPRIMELIMIT; ++n) {
    if (composite[n]) continue;
    primes[count++] = n;
    for (uint64_t m = uint64_t{n} * n; m <= SMALLPRIMELIMIT; m += n) composite[m] = true;
  }
  return primes;
}
} // namespace detail

inline constexpr std::array<uint64_t, NSMALLPRIMES> smallprimes = detail::makesmallprimes();

static_assert(smallprimes[0] == 2 && smallprimes[1] == 3 && smallprimes[2] == 5);
static_assert(smallprimes[NSMALLPRIMES - 2] == 65521);
static_assert(smallprimes[NSMALLPRIMES - 1] == 65537);

} // namespace vastreal_internal
