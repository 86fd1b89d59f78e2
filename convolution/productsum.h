// Sums of products by shared transforms: several sums of signed products formed in one batch,
// in memory, with every distinct operand transformed once per prime and every sum transformed
// back once per prime. So x*y + z*w costs one inverse transform instead of two, and an operand
// that appears in two products is transformed once. Operands in scratch files are read straight
// into the batch's arrays, which are then pieces of the workspace (productsumsfit).
#pragma once

#include "storage/datastore.h"

#include <cstdint>

namespace vastreal_internal {

// One product of a sum: the first asize limbs of a times the first bsize limbs of b, its first
// column lying offset columns below the first column of the sum, added (sign 1) or subtracted
// (sign -1).
struct productterm {
  datastore* a;
  uint32_t asize;
  uint32_t offset;
  datastore* b;
  uint32_t bsize;
  int32_t sign;
};

// One sum: the terms [first, first + count) of the batch, the first of them added. The result
// is a new store of at least resultsize words whose first resultsize words are the leading limbs of
// the sum, as convolution gives them for one product (columns from resultsize on are not formed);
// indicator is 1 if a leading limb was inserted by the final carry, else 0. A sum whose value is
// negative is returned as its magnitude with negative set.
// A cyclic sum takes its columns n + u onto the columns u (the cyclic convolution of length n,
// no folds): its resultsize must be n, every operand must fit n words, and it is not checked
// (its caller checks what it makes of it).
struct productsum {
  uint32_t first, count;
  uint32_t resultsize;
  datastore* result = nullptr;
  int32_t indicator = 0;
  bool negative = false;
  bool cyclic = false;
};

// One operand's transforms kept from one batch for a later one with the same operand (a Newton
// step's divisor in that step and in the step repeated after it, a square root's radicand in its
// last step and in its product by the inverse root): a batch given the memo takes the transforms
// of store's first count limbs (offset 0) from it where they were made of those limbs at the
// batch's length on its engine, and otherwise, when fill is set, keeps the transforms it makes of
// them there. The words are the operand's exact transforms, so a batch forms the same columns
// either way; a batch reads them in place and never writes them. store's limbs must not change
// while the memo holds their transforms; one caller owns the memo (a batch's passes, which may
// run at once, each touch only their own prime's words).
class transformmemo {
public:
  static constexpr int MAXPRIMES = 4;

  transformmemo() = default;
  transformmemo(const transformmemo&) = delete;
  transformmemo& operator=(const transformmemo&) = delete;
  ~transformmemo() { clear(); }

  // Frees the words (none kept after).
  void clear();

  datastore* store = nullptr; // the operand asked for
  uint32_t count = 0;
  bool fill = false;
  // What the words are the transforms of: store and count, the engine (-1: none) and length;
  // per prime an array of at least n words from wordalloc, owned here.
  datastore* madestore = nullptr;
  uint32_t madecount = 0;
  int engine = -1;
  uint64_t n = 0;
  uint64_t* words[MAXPRIMES] = {};
};

// Forms every sum with transforms of length n (2^k or 3*2^k); a term whose columns reach beyond
// n (offset + asize + bsize - 1 > n) is folded back by the product of its operands' tails, which
// costs a product of two vectors of that overflow's length. The result store holds max(n,
// resultsize + 1) words, room for the carry of the first limb (resultsize + 1 words, wherever
// the settings put them, when an operand is in a scratch file). requires asize >= 1 and bsize
// >= 1, an overflow below min(asize, bsize) for every term (so that each operand fits n words),
// and either operand stores in memory with those sizes within Memorytreshold and Maxblocksize,
// or productsumsfit. memo, if given, serves its operand's transforms as above (not for a batch
// with an operand in a scratch file).
void productsums(const productterm* terms, productsum* sums, uint32_t nsums, uint64_t n,
                 transformmemo* memo = nullptr);

// Whether productsums forms the batch of length n with operands in scratch files: a
// double-precision engine serves it and every array its passes make (each of max(n, resultsize
// + 1) words) fits the workspace together, or else the arrays of one pass do with the last
// pass's results and one sum's pass results, those of the earlier passes waiting in scratch
// files meanwhile.
bool productsumsfit(const productterm* terms, const productsum* sums, uint32_t nsums,
                    uint64_t n);

// The transform length for the batch that costs the least: the smallest length that holds
// every column, or a shorter one whose folds cost less than the transforms save (the batch
// transforms each distinct operand and each sum once per prime). cost, if not null, receives its
// estimated cost (in units of one butterfly on one word).
uint64_t batchlength(const productterm* terms, uint32_t nterms, uint32_t nsums,
                     double* cost = nullptr);
// The same with memo's transforms (which cost nothing where a batch takes them): the memo's
// length where the batch costs less there, else batchlength's.
uint64_t batchlength(const productterm* terms, uint32_t nterms, uint32_t nsums,
                     const transformmemo* memo);

} // namespace vastreal_internal
