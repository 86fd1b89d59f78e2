// Prime utilities for configuring transform moduli of the form K*k + 1.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// Trial division by the small-prime table up to the truncated square root of n. Decides
// primality exactly only for n < 65539^2 (about 4.3e9); for a larger n it is true whenever n
// has no prime factor up to 65537. 0, 1, 2 and 3 pass as prime.
bool isprime(uint64_t n);
// The smallest n' >= n for which isprime holds.
uint64_t nextprime(uint64_t n);
// Exact primality for every 64-bit n (deterministic Miller-Rabin).
bool isprime64(uint64_t n);
// The largest prime K*k + 1 (k >= 1) below upper, or 0 if there is none. Candidates pass the
// trial division first and then the exact test, so the result is prime for every 64-bit size.
uint64_t findprime(uint64_t K, uint64_t upper);
// Installs the three largest primes of the form K*k + 1 below 2^64 - 1 as the transform moduli
// (descending) and returns the third. The multiplication supports only the three forms
// 2^64 - 2^32 + 1, 2^64 - 2^34 + 1 and 2^64 - 2^40 + 1.
uint64_t findmoduli(uint64_t K);

} // namespace vastreal_internal
