// Product checks: a long product (or sum of products) c = a b is checked by residues modulo a
// prime m = 2^61 - k, (a mod m)(b mod m) = c mod m, before its limbs are used. The residue of a
// number is its limbs read once, most significant first (Horner with Base mod m); a product of
// two residues is one 64x64->128 multiply, and the reduction folds the bits above 2^61 back
// (2^61 = k mod m), with no division. Long runs of limbs take eight lanes where the processor
// has AVX-512 IFMA (residueavx512.h), with the same residues.
//
// m is chosen once per run among CHECKPRIMEOFFSETS (from the clock when the first product is
// checked) and held in a checkcontext that the products pass on. The product's residue comes from
// its carried limbs; a product cut below its last column (resultsize limbs, fewer than its columns)
// adds the residue of the columns it does not carry, read from the pass results before the
// carry. A mismatch stops the run with "product check failed".
//
// Short products formed in limbs are checked from CHECKEDSHORTER limbs in the shorter operand on
// (below it the check would cost more than a few percent of the product).
//
// The fault hook (armproductfault) exists for the tests: inert until armed, it then corrupts one
// word of the next pointwise product in any engine, or one limb of the next limb product.
#pragma once

#include "storage/datastore.h"

#include <cstdint>
#include <optional>

namespace vastreal_internal {

// The primes 2^61 - k of the checks.
inline constexpr uint64_t CHECKPRIMEOFFSETS[] = {1, 31, 45, 229, 259, 283, 339, 391};
inline constexpr int NCHECKPRIMES = sizeof(CHECKPRIMEOFFSETS) / sizeof(CHECKPRIMEOFFSETS[0]);
inline constexpr int CHECKPRIMEBITS = 61;
inline constexpr uint64_t CHECKLOWMASK = (uint64_t{1} << CHECKPRIMEBITS) - 1;

// The limbs limbresidue takes in one step.
inline constexpr int RESIDUESTEP = 16;

// The prime of the checks of this run, Base modulo it and its powers.
struct checkcontext {
  uint64_t m;                      // 2^61 - k
  uint64_t k;                      // the offset, below 2^10
  uint64_t base;                   // Base mod m
  uint64_t power[RESIDUESTEP + 1]; // Base^j mod m
};

// x mod m for any 128-bit x: x = h 2^61 + l = h k + l; twice, then one subtraction
// (h k + l < 2^78, then below 2^61 + 2^27 < 2 m).
inline uint64_t checkreduce(const checkcontext& c, unsigned __int128 x) {
  x = (x >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(x) & CHECKLOWMASK);
  const uint64_t r =
      static_cast<uint64_t>(x >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(x) & CHECKLOWMASK);
  return r >= c.m ? r - c.m : r;
}
// x y mod m for x, y below 2^64 (the result below m).
uint64_t checkmul(const checkcontext& c, uint64_t x, uint64_t y);
// x^e mod m.
uint64_t checkpow(const checkcontext& c, uint64_t x, uint64_t e);

// The context of the checks when Productcheck is set (its prime fixed for the run, Base as now),
// else none.
std::optional<checkcontext> productchecks();
// The same context whatever Productcheck says, for a result that a residue must confirm before
// it is used (a product rebuilt from a cyclic one).
checkcontext residuecontext();
// The residue of the first count limbs of store s (most significant first), read in blocks.
uint64_t storeresidue(const checkcontext& c, datastore* s, uint32_t count);
// The residue of count limbs from p (most significant first), continuing from residue r.
uint64_t limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count);

// The columns below a cut product's last carried limb, as the check needs them: the residue of
// the columns resultsize .. columns - 1 (Horner, the first of them most significant) and the
// limb that the carry's inserted leading limb pushed out (column resultsize - 1 modulo Base).
struct lowcolumns {
  uint64_t residue = 0;
  uint64_t lastcolumn = 0; // column resultsize - 1 modulo Base, in [0, Base)
};
// Continues the residue r by count columns x0[i], x1[i], x2[i]: residues modulo moduli[0..2]
// (RESIDUES, below twice their modulus) or the columns' words (column x0 + x1 2^64 + x2 2^128, a
// signed one in two's complement modulo 2^192); a signed column of residues at or above M/2 is
// taken as its value less M, as the carry takes it.
uint64_t columnresidue(const checkcontext& c, uint64_t r, const uint64_t* x0, const uint64_t* x1,
                       const uint64_t* x2, uint64_t count, bool residues, bool signedsum);
// One column's value modulo Base (in [0, Base)), the column given as for columnresidue.
uint64_t columnmodbase(uint64_t x0, uint64_t x1, uint64_t x2, bool residues, bool signedsum);

// Checks a product's result store: expected is the residue of the exact product (or signed
// sum) of columns columns; the first resultsize limbs of result were carried from its first
// min(resultsize, columns) columns with indicator and negative as the carry gave them. A cut
// product (resultsize <= columns) needs low, the columns below the cut.
void checkproduct(const checkcontext& c, uint64_t expected, uint64_t columns, datastore* result,
                  uint32_t resultsize, int32_t indicator, bool negative,
                  const lowcolumns* low = nullptr);

// Short limb products (formed in limbs, not by transforms) are checked from this many limbs in
// the shorter operand on.
inline constexpr uint32_t CHECKEDSHORTER = 128;
// Checks dst[0 .. na + nb) = a[0 .. na) b[0 .. nb) (limbs most significant first) when the checks
// are on and min(na, nb) >= CHECKEDSHORTER.
void checklimbproduct(const uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                      uint32_t nb);

// The check of a product formed as columns and split into limbs in batches, the columns taken
// from the least significant on: each batch's columns (three words each, top, high, low, a
// two's-complement value) enter the residue as they are formed; the limbs are then checked
// against it.
class columncheck {
public:
  // Checks when the checks are on and shorter >= CHECKEDSHORTER.
  explicit columncheck(uint32_t shorter);
  // The next count columns, the first the least significant.
  void add(const uint64_t* words, uint32_t count);
  // The limbs dst[0 .. count), most significant first, must hold the columns' value.
  void finish(const uint64_t* dst, uint32_t count) const;

private:
  std::optional<checkcontext> check;
  uint64_t t64 = 0, t128 = 0, t192 = 0; // 2^64, 2^128 and 2^192 modulo m
  uint64_t residue = 0, power = 1;      // of the columns so far; Base^(their count)
};

// Test hook: arms the fault; the next pointwise product (of convolution or of a sum of products)
// has its word at position word of its block swapped with the next one, then the hook is inert
// again.
void armproductfault(uint32_t word);
// Called after each pointwise product of length words at p (and each limb product of length
// limbs).
void injectproductfault(uint64_t* p, uint64_t length);

} // namespace vastreal_internal
