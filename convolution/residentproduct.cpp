// Products in pieces of the workspace (residentproduct.h). The workspace is taken once for the
// whole product and cut into as many n-word pieces as it holds, up to one per prime and one for
// the other operand's transforms, and one more where it fits for a copy of the operands on disk,
// read once for all passes. Each pass takes a free piece for its record; b's transform
// takes another while one is free, else goes through a scratch file; the pass result keeps its
// piece while every pass to come still finds one, else goes to a scratch file. Nothing inside
// asks for the workspace again: operands in scratch files are read straight into their pieces,
// and the carry sees the pieces as stores that borrow them (datastore::borrow).
//
// Folding: the product takes the length the batch in memory takes for it (batchlength), which
// may be shorter than its columns. Its L columns beyond the length then wrap onto its first L
// columns; they are the columns of the product of the operands' last L limbs, formed on each
// pass by a short transform of those tails modulo the pass's prime and scaled to the pass's
// length. Each pass result takes them off its first L residues and holds them as residues past
// the length, so that its piece (of all the columns, and of the carry's word) is the residues of
// the unfolded product: the carry, wherever the residues lie, and the check read it as they read
// a product of full length, and the limbs are the same. The tails and their transforms have a
// part of the workspace of their own.
#include "convolution/residentproduct.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/convolution.h"
#include "convolution/doubletransform.h"
#include "convolution/pointwise.h"
#include "convolution/productsum.h"
#include "storage/workspace.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <type_traits>

namespace vastreal_internal {

namespace {

// An operand of the product: its store, the words that take part, and where a copy of them
// lies in the workspace (null: none).
struct operand {
  datastore* store;
  uint32_t words;
  const uint64_t* copy = nullptr;
};

// dst (n words) = the transform of pass prime of x's words, zeros after: from the copy or the
// words of a store in memory, else read from the file into dst and transformed there.
template <class Engine>
void formtransform(const Engine& engine, int prime, modint* dst, const operand& x, uint64_t n) {
  if (x.copy) {
    engine.forward(prime, dst, x.copy, 0, x.words, n);
  } else if (x.store->location == MEMORY) {
    engine.forward(prime, dst, x.store->fetchblock(0, x.words), 0, x.words, n);
    x.store->dropblock();
  } else {
    x.store->openfile().read(0, dst, x.words);
    x.store->closefile();
    std::fill(dst + x.words, dst + n, 0);
    engine.forward(prime, dst, dst, 0, x.words, n);
  }
}

// r = r * (the n-word transform in file), in pieces of Blocksize words from the heap.
template <class Engine>
void multiplyfromfile(const Engine& engine, int prime, modint* r, scratchstream file,
                      uint64_t n) {
  modint* buffer = wordalloc(Blocksize);
  for (uint64_t position = 0; position < n; position += Blocksize) {
    const uint64_t length = std::min<uint64_t>(Blocksize, n - position);
    file.read(position, buffer, length);
    engine.multiply(prime, r + position, r + position, buffer, length, 0);
    injectproductfault(r + position, length);
  }
  wordfree(buffer);
}

// Pieces start on whole cache lines, as the transforms' aligned loads want.
constexpr uint64_t PIECEALIGN = 8;
constexpr uint64_t aligned(uint64_t words) {
  return (words + PIECEALIGN - 1) / PIECEALIGN * PIECEALIGN;
}

// length / m modulo the prime p (length and m of the form 2^k or 3 2^k, length below p): by
// halving and thirding residues below p, no division instruction.
uint64_t lengthratio(uint64_t length, uint64_t m, uint64_t p) {
  uint64_t v = length;
  for (uint64_t d = m; d > 1;) {
    if (d % 2 == 0) {
      v = v % 2 == 0 ? v / 2 : (v + p) / 2;
      d /= 2;
    } else {
      // v + k p is a multiple of 3 for k = -v mod 3, as p = 1 mod 3.
      v = (v + (3 - v % 3) % 3 * p) / 3;
      d /= 3;
    }
  }
  return v;
}
static_assert([] {
  for (uint64_t p : DOUBLEPRIMES)
    if (p % 3 != 1 || DOUBLEMAXLENGTH >= p) return false;
  return true;
}());

// The fold of a product of length `length` with L columns beyond it (none where L is 0): the
// operands' last L limbs (y the same as x for a square), the transform length m of their
// product and two arrays of m words for its transforms.
struct foldtails {
  uint32_t L = 0;
  uint64_t m = 0;
  const uint64_t* x = nullptr;
  const uint64_t* y = nullptr;
  modint* f = nullptr; // m words
  modint* g = nullptr; // m words
};

// The words a fold of L columns takes: both tails and two transforms of the tails' length.
uint64_t foldspace(uint64_t L) {
  if (L == 0) return 0;
  const uint64_t m = std::max<uint64_t>(DOUBLEMINLENGTH, transformlength(2 * L));
  return 2 * aligned(L) + 2 * m;
}

// The last L of x's words into dst, or where they lie in its copy or its memory.
const uint64_t* tailof(const operand& x, uint32_t L, uint64_t* dst) {
  const uint32_t from = x.words - L;
  if (x.copy) return x.copy + from;
  if (x.store->location == MEMORY) {
    copywords(dst, x.store->fetchblock(from, L), L);
    x.store->dropblock();
  } else {
    x.store->openfile().read(from, dst, L);
    x.store->closefile();
  }
  return dst;
}

// Pass prime's result r of length `length` (then capacity - length words) unfolded: the tails'
// columns, times length / m for the factor the transforms leave to the columns, leave the
// residues u < L and become the residues length + u.
template <class Engine>
void unfold(const Engine& engine, int prime, modint* r, uint64_t length, uint64_t capacity,
            const foldtails& t) {
  std::fill(r + length, r + capacity, 0);
  if (t.L == 0) return;
  engine.forward(prime, t.f, t.x, 0, t.L, t.m);
  if (t.y == t.x) {
    engine.multiply(prime, t.f, t.f, t.f, t.m, 0);
  } else {
    engine.forward(prime, t.g, t.y, 0, t.L, t.m);
    engine.multiply(prime, t.f, t.f, t.g, t.m, 0);
  }
  engine.inverse(prime, t.f, t.m);
  // The columns L - 1 + u of the tails' product to the front, the factor beside them.
  std::copy(t.f + t.L - 1, t.f + 2 * t.L - 1, t.f);
  const auto scale = static_cast<double>(lengthratio(length, t.m, DOUBLEPRIMES[prime]));
  std::fill(t.g, t.g + t.L, std::bit_cast<uint64_t>(scale));
  engine.multiply(prime, r, t.g, t.f, t.L, -1);
  engine.multiply(prime, r + length, t.g, t.f, t.L, 1);
}

} // namespace

template <class Engine> bool residentserves(uint64_t n) {
  return !std::is_same_v<Engine, primeengine> && n > Memorytreshold && n <= Maxblocksize;
}

template <class Engine>
datastore* residentproduct(const Engine& engine, datastore* a, uint32_t asize, datastore* b,
                           uint32_t bsize, uint32_t resultsize, uint64_t n, int32_t& indicator,
                           const std::optional<checkcontext>& check, uint64_t expected) {
  constexpr int P = Engine::NPRIMES;
  vrassert(residentserves<Engine>(n), SOURCE_CONVOLUT, "residentserves(n)");
  operand x = {a, std::min(asize, a->size)};
  operand y = {b, b ? std::min(bsize, b->size) : 0};
  const uint64_t columns = uint64_t{asize} + (b ? bsize : asize) - 1;
  const uint64_t passes = P + (b ? 1 : 0);
  // The length the product takes in memory, where it is shorter and its pieces (of that length,
  // of all the columns and of the carry's word) and the fold's words fit the workspace; else n.
  uint64_t length = n, capacity = n, folding = 0;
  {
    const productterm term = {a, asize, 0, b ? b : a, b ? bsize : asize, 1};
    const uint64_t shorter = batchlength(&term, 1, 1);
    const uint64_t room = aligned(std::max({shorter, columns, uint64_t{resultsize} + 1}));
    const uint64_t tails = columns > shorter ? columns - shorter : 0;
    if (shorter < n && Engine::serves(shorter, columnbound(asize, b ? bsize : asize), false) &&
        room + foldspace(tails) <= Maxblocksize) {
      length = shorter;
      capacity = room;
      folding = foldspace(tails);
    }
  }
  // As many pieces as the passes can use (one per prime, one more for b's transforms), as far
  // as the workspace holds them beside the fold's words; and one more, where it holds that too,
  // for a copy of the operands on disk (together at most capacity + 1 words), read once instead
  // of once per pass.
  const uint64_t copyroom = aligned(std::max(capacity, uint64_t{x.words} + y.words));
  const uint64_t fit = (Maxblocksize - folding) / capacity;
  const auto pieces = static_cast<uint32_t>(std::min(passes, fit));
  const bool copies = pieces * capacity + copyroom + folding <= Maxblocksize &&
                      (a->location == DISK || (b && b->location == DISK));
  uint64_t* space = wordalloc(
      static_cast<uint32_t>(pieces * capacity + (copies ? copyroom : 0) + folding));
  modint* unused[P + 1];
  uint32_t nunused = 0;
  for (uint32_t k = pieces; k-- > 0;) unused[nunused++] = space + k * capacity;
  if (copies) {
    uint64_t* copy = space + pieces * capacity;
    for (operand* z : {&x, &y})
      if (z->store && z->store->location == DISK) {
        z->store->openfile().read(0, copy, z->words);
        z->store->closefile();
        z->copy = copy;
        copy += z->words;
      }
  }
  foldtails tails;
  if (folding && columns > length) {
    uint64_t* words = space + pieces * capacity + (copies ? copyroom : 0);
    tails.L = static_cast<uint32_t>(columns - length);
    tails.m = std::max<uint64_t>(DOUBLEMINLENGTH, transformlength(2 * uint64_t{tails.L}));
    tails.f = words + 2 * aligned(tails.L);
    tails.g = tails.f + tails.m;
    tails.x = tailof(x, tails.L, words);
    tails.y = b ? tailof(y, tails.L, words + aligned(tails.L)) : tails.x;
  }
  const auto words = static_cast<uint32_t>(capacity);

  passresults results;
  for (int i = 0; i < P; ++i) {
    const int prime = Engine::PASSORDER[i];
    engine.beginpass(prime);
    modint* r = unused[--nunused];
    if (!b) {
      formtransform(engine, prime, r, x, length);
      pointwise(engine, prime, r, r, r, length, 0);
      injectproductfault(r, length);
    } else if (nunused > 0) {
      // b's transform in a piece of its own, free again after the product.
      modint* t = unused[nunused - 1];
      formtransform(engine, prime, t, y, length);
      formtransform(engine, prime, r, x, length);
      pointwise(engine, prime, r, r, t, length, 0);
      injectproductfault(r, length);
    } else {
      // No piece free: b's transform waits in a scratch file.
      formtransform(engine, prime, r, y, length);
      datastore tb(static_cast<uint32_t>(length), nullptr, DISK, false);
      const scratchstream file = tb.openfile();
      file.write(0, r, length);
      formtransform(engine, prime, r, x, length);
      multiplyfromfile(engine, prime, r, file, length);
      tb.closefile();
    }
    engine.inverse(prime, r, length);
    if (length < n) unfold(engine, prime, r, length, capacity, tails);
    // The result keeps its piece while a piece is left for each pass to come (the last one's
    // always: the carry writes the limbs there); else it goes to a scratch file.
    if (i + 1 == P || nunused > 0) {
      results[prime] = std::make_unique<datastore>(datastore::borrow(r, words));
    } else {
      results[prime] = std::make_unique<datastore>(words, nullptr, DISK, false);
      results[prime]->openfile().write(0, r, capacity);
      results[prime]->closefile();
      unused[nunused++] = r;
    }
  }

  bool negative;
  std::unique_ptr<datastore> limbs(carrypassresults(engine, results, resultsize, indicator,
                                                    length, check, expected, columns, false,
                                                    negative));
  auto* product = new datastore(resultsize, nullptr, AUTOMATIC, false);
  if (product->location == DISK) {
    product->openfile().write(0, limbs->data, resultsize);
    product->closefile();
  } else if (resultsize > 0) {
    copywords(product->data, limbs->data, resultsize);
  }
  limbs.reset();
  wordfree(space);
  return product;
}

template bool residentserves<primeengine>(uint64_t);
template bool residentserves<doubleengine>(uint64_t);
template bool residentserves<widedoubleengine>(uint64_t);
template datastore* residentproduct(const doubleengine&, datastore*, uint32_t, datastore*,
                                    uint32_t, uint32_t, uint64_t, int32_t&,
                                    const std::optional<checkcontext>&, uint64_t);
template datastore* residentproduct(const widedoubleengine&, datastore*, uint32_t, datastore*,
                                    uint32_t, uint32_t, uint64_t, int32_t&,
                                    const std::optional<checkcontext>&, uint64_t);

} // namespace vastreal_internal
