// Precisions shared by the pi routines: the working precision they compute at, and the
// precisions of the starting values they hand to the Newton iterations, shaped like the
// transform lengths (2^k or 3*2^k words) that the working precision uses.
#pragma once

#include <cstdint>

// Limbs computed beyond the requested digits and cut off before the result is returned, so
// that the truncation errors of the last operations stay out of the digits printed.
inline constexpr uint32_t EXTRALIMBS = 2;

// The precision in digits that a pi routine works at for a request of digits.
uint32_t workingdigits(uint32_t digits);

// True when the word count digits / Basedigits rounds up to a transform length of the form
// 3*2^k (false for the form 2^k and for fewer digits than one limb).
bool threeshaped(uint32_t digits);

// 200 / ln(Basedigit) truncated: the digits the starting values of the iterations carry at
// first (86 for radix 10; always 4 limbs' worth or a little more).
uint32_t guarddigits();

// The largest digit count of whole limbs not above d whose limb count has the transform shape
// (2^k, or 3*2^k when threeshape is set; at least 3 limbs then). 0 when d is below one limb
// (without threeshape) or 0.
uint32_t guardprecision(uint32_t d, bool threeshape);
