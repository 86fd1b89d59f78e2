// Trial division, an exact 64-bit primality test, and the search for transform primes.
#include "config/primes.h"

#include "config/radix.h"
#include "config/smallprimes.h"

#include <cmath>

namespace vastreal_internal {

namespace {

// The product is formed in 128 bits, so it cannot overflow for any a and b; m must not be 0.
uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

// Square and multiply from the lowest bit of e: for 3^5 mod 7, r becomes 3, x goes 3, 2, 4, and r
// ends as 3 * 4 mod 7 = 5.
uint64_t powmod(uint64_t x, uint64_t e, uint64_t m) {
  uint64_t r = 1 % m;
  for (x %= m; e; e >>= 1) {
    if (e & 1) r = mulmod(r, x, m);
    x = mulmod(x, x, m);
  }
  return r;
}

} // namespace

bool isprime(uint64_t n) {
  const uint64_t limit = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  for (int i = 0; i < NSMALLPRIMES && smallprimes[i] <= limit; ++i)
    if (n % smallprimes[i] == 0) return false;
  return true;
}

uint64_t nextprime(uint64_t n) {
  while (!isprime(n)) ++n;
  return n;
}

bool isprime64(uint64_t n) {
  if (n < 2) return false;
  // These twelve bases decide every n below 3.3e24.
  static constexpr uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  // Past this loop n is odd and above 37, so n - 1 is even and no base is 0 modulo n.
  for (uint64_t p : bases) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (uint64_t a : bases) {
    uint64_t x = powmod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool witness = true;
    // Squares up to s - 1 times, looking for n - 1. For n = 41, d = 5 and s = 3: 2^5 gives 32,
    // whose square is 40 modulo 41, so base 2 passes.
    for (int i = 1; i < s && witness; ++i) {
      x = mulmod(x, x, n);
      witness = x != n - 1;
    }
    if (witness) return false;
  }
  return true;
}

uint64_t findprime(uint64_t K, uint64_t upper) {
  if (K == 0 || upper < 2) return 0;
  // Starts at the largest k with K*k + 1 < upper: K = 4 and upper = 20 give k = 4, hence 17.
  for (uint64_t k = (upper - 2) / K; k != 0; --k) {
    const uint64_t n = K * k + 1;
    if (isprime(n) && isprime64(n)) return n;
  }
  return 0;
}

uint64_t findmoduli(uint64_t K) {
  moduli[0] = findprime(K, ~uint64_t{0});
  moduli[1] = findprime(K, moduli[0]);
  moduli[2] = findprime(K, moduli[1]);
  return moduli[2];
}

} // namespace vastreal_internal
