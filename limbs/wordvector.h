// The innermost loops: arithmetic on arrays of 64-bit words.
// Binary family (bin*): one plain binary integer, least significant word first.
// Radix family (radix*): a mantissa in radix Base, most significant limb first, limbs < Base.
// A vector argument documented "or null" may be null and then stands for zeros. The destination
// may be the same array as a source. Counts may be 0. No allocation, no failure reports, and no
// hardware divide instruction per word: divisions use a reciprocal computed once per call.
// limbs/ lies below core and convolution, which both run these loops; it reads only the radix.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// dst[0..n) += src[0..n) with carry, then the carry ripples through dst[n..n+m); returns it.
uint64_t binadd(uint64_t* dst, const uint64_t* src, uint32_t n, uint32_t m);
// dst[0..n) -= src[0..n) with borrow, then the borrow ripples through dst[n..n+m); returns it.
uint64_t binsub(uint64_t* dst, const uint64_t* src, uint32_t n, uint32_t m);
// dst = low n words of src * b; returns the word above them.
uint64_t binmul(uint64_t* dst, const uint64_t* src, uint64_t b, uint32_t n);
// dst = floor(src / d); returns src mod d. Requires d != 0.
uint64_t bindiv(uint64_t* dst, const uint64_t* src, uint64_t d, uint32_t n);
// dst = floor(src / 2); returns the bit shifted out.
int32_t binshr(uint64_t* dst, const uint64_t* src, uint32_t n);
// -1, 0 or 1 as unsigned a compares with b.
int32_t bincmp(const uint64_t* a, const uint64_t* b, uint32_t n);

// dst = a + b + c over n limbs (b or null; c 0 or 1); returns the carry out.
uint64_t radixadd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n, uint64_t c);
// dst = a - b - c over n limbs (a or null, b or null; c 0 or 1); returns the borrow out.
uint64_t radixsub(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t n, uint64_t c);
// dst = a * m + b + c over n limbs (b or null; a[i], b[i], m, c < Base); returns the carry word.
uint64_t radixmuladd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint64_t m, uint32_t n,
                     uint64_t c);
// dst = floor((r * Base^n + a) / d) over n limbs (a or null); requires r < d; returns the
// remainder.
uint64_t radixdiv(uint64_t* dst, const uint64_t* a, uint64_t d, uint32_t n, uint64_t r);

} // namespace vastreal_internal
