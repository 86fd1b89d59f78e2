// Multiplication of records and division by one limb; all results truncated to
// p = min(a prec, b prec) and normalised.
#pragma once

#include "config/transformlength.h"
#include "convolution/productsum.h"
#include "core/vrstruct.h"

namespace vastreal_internal {

// a * b through the convolution engine (used when both have more than 50 limbs); squaring when
// a and b are the same record.
vrstruct* multiply(vrstruct* a, vrstruct* b);
// The same product, a's transforms taken from or kept in memo (productsum.h) where the product
// goes through a batch in memory; memo's operand is a's first limbs that take part.
vrstruct* multiply(vrstruct* a, vrstruct* b, transformmemo* memo);
// The exact product of a's first ua and b's first ub limbs (both in memory, limbproduct) cut to
// rsize limbs from its first non-zero limb, as a record with precision p.
vrstruct* exactproduct(vrstruct* a, vrstruct* b, uint32_t ua, uint32_t ub, uint32_t rsize,
                       uint32_t p);
// a * b by schoolbook; requires b size <= SHORTMULTIPLYLIMIT.
vrstruct* shortmultiply(vrstruct* a, vrstruct* b);
// a * b; requires b size == 1 (or a zero operand).
vrstruct* multiplylimb(vrstruct* a, vrstruct* b);
// a / b; requires b non-zero with size 1.
vrstruct* dividelimb(vrstruct* a, vrstruct* b);
// The number of limbs after which a quotient by d terminates in radix Base: the smallest k >= 1
// with Base^k a multiple of d, or 0 when d has a prime factor that the radix lacks. requires d
// >= 1.
uint32_t terminatinglength(uint64_t d);

inline constexpr uint32_t SHORTMULTIPLYLIMIT = 50;

} // namespace vastreal_internal
