// Product checks: a long product (or sum of products) c = a b is checked by residues modulo a
// prime m = 2^61 - k, (a mod m)(b mod m) = c mod m, before its limbs are used. The residue of a
// number is its limbs read once, most significant first (Horner with Base mod m); a product of
// two residues is one 64x64->128 multiply, and the reduction folds the bits above 2^61 back
// (2^61 = k mod m), with no division.
//
// m is chosen once per run among CHECKPRIMES (at random when the first product is checked) and
// held in a checkcontext that the products pass on. A product is checked where its carried limbs
// hold all its columns (resultsize above the last column); a product cut below (its low columns
// not carried) is not checked. A mismatch stops the run with "product check failed".
//
// The fault hook (armproductfault) exists for the tests: inert until armed, it then corrupts one
// word of the next pointwise product, in any engine.
#pragma once

#include "storage/datastore.h"

#include <cstdint>
#include <optional>

// The primes 2^61 - k of the checks.
inline constexpr uint64_t CHECKPRIMEOFFSETS[] = {1, 31, 45, 229, 259, 283, 339, 391};
inline constexpr int NCHECKPRIMES = sizeof(CHECKPRIMEOFFSETS) / sizeof(CHECKPRIMEOFFSETS[0]);
inline constexpr int CHECKPRIMEBITS = 61;

// The prime of the checks of this run and Base modulo it.
struct checkcontext {
  uint64_t m;    // 2^61 - k
  uint64_t k;    // the offset, below 2^10
  uint64_t base; // Base mod m
};

// x y mod m for x, y below 2^64 (the result below m).
uint64_t checkmul(const checkcontext& c, uint64_t x, uint64_t y);
// x^e mod m.
uint64_t checkpow(const checkcontext& c, uint64_t x, uint64_t e);

// The context of the checks when Productcheck is set (its prime fixed for the run, Base as now),
// else none.
std::optional<checkcontext> productchecks();
// The residue of the first count limbs of store s (most significant first), read in blocks.
uint64_t storeresidue(const checkcontext& c, datastore* s, uint32_t count);
// The residue of count limbs from p (most significant first), continuing from residue r.
uint64_t limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count);

// Checks a product's result store: expected is the residue of the exact product (or signed
// sum) of columns columns; the first resultsize limbs of result were carried from all of them
// with indicator and negative as the carry gave them. Does nothing when resultsize <= columns
// (a cut product).
void checkproduct(const checkcontext& c, uint64_t expected, uint64_t columns, datastore* result,
                  uint32_t resultsize, int32_t indicator, bool negative);

// Test hook: arms the fault; the next pointwise product (of convolution or of a sum of products)
// has its word at position word of its block swapped with the next one, then the hook is inert
// again.
void armproductfault(uint32_t word);
// Called after each pointwise product of length words at p.
void injectproductfault(uint64_t* p, uint64_t length);
