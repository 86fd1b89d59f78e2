// Precisions shared by the pi routines: the working precision they compute at, and the
// precisions of the starting values they hand to the Newton iterations, shaped like the
// transform lengths (2^k or 3*2^k words) that the working precision uses.
#pragma once

#include <cstdint>

// Every operation truncates, and a limb of relative precision is lost whenever a result's
// leading limb cancels or a product's exponent grows; so the routines work with extra limbs and
// cut the result to the digits requested. Measured against reference digits in radixes 2 to 36,
// the last 0.3 limbs of binary splitting, 2.1 of Gauss-Legendre and 3.6 of Borwein's iteration
// can be wrong; each count below leaves a margin of at least one limb more.
inline constexpr uint32_t CHUDNOVSKYEXTRALIMBS = 2;
inline constexpr uint32_t GAUSSLEGENDREEXTRALIMBS = 3;
inline constexpr uint32_t BORWEINEXTRALIMBS = 5;

// The precision in digits a pi routine works at for a request of digits, in 64 bits (never
// EXACT). requires digits <= largestdigits (extralimbs).
uint32_t workingdigits(uint32_t digits, uint32_t extralimbs);

// Limbs the library may hold above a working precision on its own: a carry's limb in a sum
// (at most one per iteration step, and no iteration takes 40 steps below 2^32 digits) and the
// guard limbs of its functions.
inline constexpr uint32_t LIBRARYMARGINLIMBS = 64;

// The largest digit count a pi routine with extralimbs extra limbs accepts in the current
// radix: its working precision and the library's margin stay within maxprecision ().
uint32_t largestdigits(uint32_t extralimbs);

// The error of a result must stay this many nats (about 11 decimal digits) below its last digit
// kept, so that cutting it does not reach into wrong digits except with odds of about e^-25.
inline constexpr double CUTMARGINNATS = 25;

// The fraction digits that pi holds at a precision of digits: all whole limbs but the one of
// the integer part (0 below two limbs).
uint32_t fractiondigits(uint32_t digits);

// True when the word count digits / Basedigits rounds up to a transform length of the form
// 3*2^k (false for the form 2^k and for fewer digits than one limb).
bool threeshaped(uint32_t digits);

// 200 / ln(Basedigit) truncated: the digits the starting values of the iterations carry at
// first (86 for radix 10; always 4 limbs' worth or a little more).
uint32_t guarddigits();

// The precisions of the initial guesses, in 64 bits and capped at 2^32 - 1 digits (a guess
// is then good beyond any precision a number holds): guard 2^doublings digits, the previous
// inverse square root of the Gauss-Legendre iteration after that many doublings; and -2e digits,
// the accuracy of a first-order series value 1 + u/4 (or 1/2 - u/4) of Borwein's iteration for
// a u of exponent e < 0 digits (0 for e >= 0).
uint32_t doubledguessdigits(uint32_t guard, int32_t doublings);
uint32_t seriesguessdigits(int64_t e);

// The largest digit count of whole limbs not above d whose limb count has the transform shape
// (2^k, or 3*2^k when threeshape is set; at least 3 limbs then). 0 when d is below one limb
// (without threeshape) or 0.
uint32_t guardprecision(uint32_t d, bool threeshape);

// The step count of an iteration whose correct digits grow by the factor growth per step (2
// for Gauss-Legendre, 4 for Borwein's quartic): the first n with wanted <= est(n), where
//   est(n) = (pi growth^n sqrt(4) - ln(16 sqrt(4)) - n ln(growth)) / ln(Basedigit)
// estimates the digits after n steps, and wanted is the larger of digits and the fraction digits
// kept plus the margin of the cut and shortfallnats, how far est runs ahead of the error bound.
int32_t iterationsteps(uint32_t digits, double growth, double shortfallnats);
