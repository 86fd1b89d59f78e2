// Exact products of limb arrays in memory (radix Base, most significant limb first): column sums
// for short operands, Karatsuba's three half products above. The middle range of multiply, where
// a transform costs more than these.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// dst[0 .. na + nb) = a[0 .. na) * b[0 .. nb), dst[0] possibly 0. requires na, nb >= 1, dst
// apart from a and b, and scratch of limbproductscratch(na, nb) words.
void limbproduct(uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b, uint32_t nb,
                 uint64_t* scratch);

// The scratch words limbproduct needs for these lengths.
uint32_t limbproductscratch(uint32_t na, uint32_t nb);

// Whether limbproduct of these lengths costs less than a product by transforms: measured
// (bench/limbproduct_bench.cpp, the crossover pairs): with the double-precision transforms up
// to about 160 limbs for balanced operands, and for any length of the other operand while the
// shorter has at most 40 limbs; with the 64-bit primes alone (no FMA) 420 and 128 limbs.
bool limbproductpays(uint32_t na, uint32_t nb);

// Whether the exact product of na and nb limbs costs less by transforms of the given length
// (every column formed, so the same limbs) than by summing `products` products of limbs in
// columns: measured (bench/limbproduct_bench.cpp, crossover/top and crossover/limbproduct against
// crossover/transform) with the double-precision transforms, about 28 ns per word of their length
// against 0.7 to 0.9 ns per product of limbs with its share of the split; with the 64-bit primes
// alone, never. A length of 0 (no transform) gives false.
bool exacttransformpays(uint32_t na, uint32_t nb, uint64_t products, uint64_t length);

// The shortest shorter operand for which exacttransformpays may hold, and the products of limbs
// per word of the transforms above which it holds.
inline constexpr uint32_t TRANSFORMSHORTER = 24;
inline constexpr uint64_t TRANSFORMPRODUCTS = 33;

} // namespace vastreal_internal
