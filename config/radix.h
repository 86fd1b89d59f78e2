// The radix of every number: Basedigit (2..36), Basedigits digits per limb, Base =
// Basedigit^Basedigits (the largest power below 2^64 and below the smallest transform modulus),
// and the distinct prime factors of Basedigit. Set by selectbase, normally once before numbers exist.
// Also the transform primes and their primitive roots, and trial-division factorisation.
#pragma once

#include <cstdint>

namespace vastreal_internal {

extern uint64_t Basedigit;
extern int32_t Basedigits;
extern uint64_t Base;
extern int32_t NBasefactors;
extern uint64_t Basefactors[16];

inline constexpr int NMODULI = 3;
// The three transform primes 2^64 - 2^32 + 1, 2^64 - 2^34 + 1, 2^64 - 2^40 + 1 and their
// primitive roots 7, 10, 19 (see convolution/modint.h).
extern uint64_t moduli[NMODULI];
extern uint64_t primitiveroots[NMODULI];

inline constexpr uint64_t MODULUS0 = (~uint64_t{0} << 32) + 1;
inline constexpr uint64_t MODULUS1 = (~uint64_t{0} << 34) + 1;
inline constexpr uint64_t MODULUS2 = (~uint64_t{0} << 40) + 1;
static_assert(MODULUS0 == 0xFFFFFFFF00000001ull && MODULUS1 == 0xFFFFFFFC00000001ull &&
              MODULUS2 == 0xFFFFFF0000000001ull);

// Sets Base, Basedigit, Basedigits, NBasefactors and Basefactors; requires 2 <= radix <= 36 (any
// other radix stops with the assertion facility). Numbers made before keep the Base they were
// made in and are refused under another one. Part of the library's interface (number/vastreal.h
// declares it too): exported by a shared build, which hides the rest of this file.
} // namespace vastreal_internal

[[gnu::visibility("default")]] void selectbase(int32_t radix);

namespace vastreal_internal {

// The prime factors of n (n >= 1) in ascending order, each as often as it divides n, written to
// out (room for 64 entries); returns their number. Trial division by the small-prime table:
// exact when the cofactor left after the primes up to 65537 is below 65538^2.
int32_t factorize(uint64_t n, uint64_t* out);

} // namespace vastreal_internal
