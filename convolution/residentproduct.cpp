// Products in pieces of the workspace (residentproduct.h). The workspace is taken once for the
// whole product and cut into as many n-word pieces as it holds, up to one per prime and one for
// the other operand's transforms, and one more where it fits for a copy of the operands on disk,
// read once for all passes. Each pass takes a free piece for its record; b's transform
// takes another while one is free, else goes through a scratch file; the pass result keeps its
// piece while every pass to come still finds one, else goes to a scratch file. Nothing inside
// asks for the workspace again: operands in scratch files are read straight into their pieces,
// and the carry sees the pieces as stores that borrow them (datastore::borrow).
#include "convolution/residentproduct.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/convolution.h"
#include "convolution/pointwise.h"
#include "storage/workspace.h"

#include <algorithm>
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
  const auto words = static_cast<uint32_t>(n);
  operand x = {a, std::min(asize, a->size)};
  operand y = {b, b ? std::min(bsize, b->size) : 0};
  // As many pieces as the passes can use (one per prime, one more for b's transforms), as far
  // as the workspace holds them; and one more, where it holds that too, for a copy of the
  // operands on disk (together at most n words), read once instead of once per pass.
  const uint64_t fit = Maxblocksize / n, passes = P + (b ? 1 : 0);
  const bool copies = fit > passes && (a->location == DISK || (b && b->location == DISK));
  const auto pieces = static_cast<uint32_t>(std::min(passes, fit));
  uint64_t* space = wordalloc(static_cast<uint32_t>((pieces + (copies ? 1 : 0)) * n));
  modint* unused[P + 1];
  uint32_t nunused = 0;
  for (uint32_t k = pieces; k-- > 0;) unused[nunused++] = space + k * n;
  if (copies) {
    uint64_t* copy = space + pieces * n;
    for (operand* z : {&x, &y})
      if (z->store && z->store->location == DISK) {
        z->store->openfile().read(0, copy, z->words);
        z->store->closefile();
        z->copy = copy;
        copy += z->words;
      }
  }

  passresults results;
  for (int i = 0; i < P; ++i) {
    const int prime = Engine::PASSORDER[i];
    engine.beginpass(prime);
    modint* r = unused[--nunused];
    if (!b) {
      formtransform(engine, prime, r, x, n);
      pointwise(engine, prime, r, r, r, n, 0);
      injectproductfault(r, n);
    } else if (nunused > 0) {
      // b's transform in a piece of its own, free again after the product.
      modint* t = unused[nunused - 1];
      formtransform(engine, prime, t, y, n);
      formtransform(engine, prime, r, x, n);
      pointwise(engine, prime, r, r, t, n, 0);
      injectproductfault(r, n);
    } else {
      // No piece free: b's transform waits in a scratch file.
      formtransform(engine, prime, r, y, n);
      datastore tb(words, nullptr, DISK, false);
      const scratchstream file = tb.openfile();
      file.write(0, r, n);
      formtransform(engine, prime, r, x, n);
      multiplyfromfile(engine, prime, r, file, n);
      tb.closefile();
    }
    engine.inverse(prime, r, n);
    // The result keeps its piece while a piece is left for each pass to come (the last one's
    // always: the carry writes the limbs there); else it goes to a scratch file.
    if (i + 1 == P || nunused > 0) {
      results[prime] = std::make_unique<datastore>(datastore::borrow(r, words));
    } else {
      results[prime] = std::make_unique<datastore>(words, nullptr, DISK, false);
      results[prime]->openfile().write(0, r, n);
      results[prime]->closefile();
      unused[nunused++] = r;
    }
  }

  bool negative;
  const uint64_t columns = uint64_t{asize} + (b ? bsize : asize) - 1;
  std::unique_ptr<datastore> limbs(carrypassresults(engine, results, resultsize, indicator, n,
                                                    check, expected, columns, false, negative));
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
