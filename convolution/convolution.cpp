// Long products as cyclic convolutions, one pass per prime of the engine in its pass order; the
// residue vectors are joined and carried by the engine (productengine.h).
//
// A pass record holds n words: in memory up to Maxblocksize words, where the in-memory
// transforms run on its array, otherwise on disk, where the disk transforms run on its scratch
// file. When n exceeds Memorytreshold at most one n-word array is in memory at a time: the
// other operand's transform and the finished pass results move to scratch files as soon as
// they are done. On disk with the double-precision primes a pass takes fewer sweeps: the
// row passes of both forward transforms, the pointwise product and the inverse row pass go
// through the file once (diskdoubletransform.h), and the carry turns the residues into column
// words as it reads them.
#include "convolution/convolution.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/diskdoubletransform.h"
#include "convolution/disktransform.h"
#include "convolution/pointwise.h"
#include "convolution/productcheck.h"
#include "convolution/recombine.h"
#include "convolution/residentproduct.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

namespace vastreal_internal {

template <class Engine>
void multiplyrecords(const Engine& engine, int prime, datastore* ta, datastore* tb, uint64_t n) {
  // Records in memory with threads to spare: all their words at once, in blocks among them.
  if (poolhasthreads() && ta->location == MEMORY && tb->location == MEMORY) {
    const auto length = static_cast<uint32_t>(n);
    modint* p = ta->fetchblock(0, length);
    const modint* q = ta == tb ? p : tb->fetchblock(0, length);
    pointwise(engine, prime, p, p, q, n, 0);
    injectproductfault(p, n);
    if (ta != tb) tb->dropblock();
    ta->storeblock();
    return;
  }
  if (ta == tb) {
    for (uint64_t position = 0; position < n; position += Maxblocksize) {
      const auto length = static_cast<uint32_t>(std::min<uint64_t>(Maxblocksize, n - position));
      modint* p = ta->fetchblock(static_cast<uint32_t>(position), length);
      engine.multiply(prime, p, p, p, length, 0);
      injectproductfault(p, length);
      ta->storeblock();
    }
    return;
  }
  const uint32_t piece = ta->location == DISK && tb->location == DISK ? sharedpiece(2) : 0;
  if (piece) {
    modint* p = wordalloc(2 * piece);
    modint* q = p + piece;
    for (uint64_t position = 0; position < n; position += piece) {
      const uint64_t length = std::min<uint64_t>(piece, n - position);
      readstream(ta->openfile(), position, p, length);
      ta->closefile();
      readstream(tb->openfile(), position, q, length);
      tb->closefile();
      engine.multiply(prime, p, p, q, length, 0);
      injectproductfault(p, length);
      writestream(ta->openfile(), position, p, length);
      ta->closefile();
    }
    wordfree(p);
    return;
  }
  for (uint64_t position = 0; position < n; position += Blocksize) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(Blocksize, n - position));
    modint* p = ta->fetchblock(static_cast<uint32_t>(position), length);
    const modint* q = tb->fetchblock(static_cast<uint32_t>(position), length);
    engine.multiply(prime, p, p, q, length, 0);
    injectproductfault(p, length);
    ta->storeblock();
    tb->dropblock();
  }
}

template <class Engine>
std::unique_ptr<datastore> transformedrecord(const Engine& engine, int prime, datastore* source,
                                             uint32_t count, uint64_t n) {
  // The 64-bit primes' transform of a record is not the one they form from words (whose
  // inverse differs): only the double engines, whose record transform is that of its words in
  // place, take the direct path.
  constexpr bool fromwords = !std::is_same_v<Engine, primeengine>;
  const uint32_t words = std::min(count, source->size);
  if (!fromwords || n > Maxblocksize || source->location != MEMORY || words == 0) {
    std::unique_ptr<datastore> t = passrecord(source, count, n);
    engine.forward(prime, t.get(), count, n);
    return t;
  }
  auto t = std::make_unique<datastore>(static_cast<uint32_t>(n), nullptr, MEMORY, false);
  modint* data = t->prepareblock(0, static_cast<uint32_t>(n));
  engine.forward(prime, data, source->fetchblock(0, words), 0, words, n);
  source->dropblock();
  t->storeblock();
  return t;
}

template <class Engine>
std::unique_ptr<datastore> productrecord(const Engine& engine, int prime, datastore* x,
                                         datastore* y, uint64_t n) {
  if (x->location != MEMORY || y->location != MEMORY) {
    auto p = std::make_unique<datastore>(*x, ALLWORDS, AUTOMATIC, ALLWORDS);
    multiplyrecords(engine, prime, p.get(), y, n);
    return p;
  }
  const auto length = static_cast<uint32_t>(n);
  auto p = std::make_unique<datastore>(length, nullptr, MEMORY, false);
  modint* r = p->prepareblock(0, length);
  const modint* a = x->fetchblock(0, length);
  const modint* b = y == x ? a : y->fetchblock(0, length);
  pointwise(engine, prime, r, a, b, n, 0);
  injectproductfault(r, n);
  if (y != x) y->dropblock();
  x->dropblock();
  p->storeblock();
  return p;
}

template std::unique_ptr<datastore> transformedrecord(const primeengine&, int, datastore*, uint32_t,
                                                      uint64_t);
template std::unique_ptr<datastore> transformedrecord(const doubleengine&, int, datastore*,
                                                      uint32_t, uint64_t);
template std::unique_ptr<datastore> transformedrecord(const widedoubleengine&, int, datastore*,
                                                      uint32_t, uint64_t);
template std::unique_ptr<datastore> productrecord(const primeengine&, int, datastore*, datastore*,
                                                  uint64_t);
template std::unique_ptr<datastore> productrecord(const doubleengine&, int, datastore*, datastore*,
                                                  uint64_t);
template std::unique_ptr<datastore> productrecord(const widedoubleengine&, int, datastore*,
                                                  datastore*, uint64_t);

template void multiplyrecords(const primeengine&, int, datastore*, datastore*, uint64_t);
template void multiplyrecords(const doubleengine&, int, datastore*, datastore*, uint64_t);
template void multiplyrecords(const widedoubleengine&, int, datastore*, datastore*, uint64_t);

namespace {

void checklength(uint64_t n) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
}

// What the check of a cut product reads before the carry (productcheck.h): the columns
// resultsize .. columns - 1 and column resultsize - 1, in blocks of the three pass results.
template <class Engine>
lowcolumns columnsbelow(const Engine& engine, const checkcontext& check, passresults& results,
                        uint32_t resultsize, uint64_t columns, uint64_t n, bool signedsum) {
  constexpr bool residues = std::is_same_v<Engine, primeengine>;
  lowcolumns low;
  for (uint64_t position = resultsize; position < columns; position += Blocksize) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(Blocksize, columns - position));
    modint* x[Engine::NPRIMES];
    for (int k = 0; k < Engine::NPRIMES; ++k)
      x[k] = results[k]->fetchblock(static_cast<uint32_t>(position), length);
    engine.columns(x, length, n, signedsum);
    low.residue = columnresidue(check, low.residue, x[0], x[1], x[2], length, residues, signedsum);
    for (int k = 0; k < Engine::NPRIMES; ++k) results[k]->dropblock();
  }
  return low;
}

template <class Engine>
uint64_t lastcolumn(passresults& results, uint32_t resultsize, bool signedsum,
                    uint64_t residuesof = 0) {
  uint64_t x[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = *results[k]->fetchblock(resultsize - 1, 1);
    results[k]->dropblock();
  }
  if (residuesof) {
    // Still residues (carriedondisk): this column's words from them.
    uint64_t* const r[NDOUBLEPRIMES] = {&x[0], &x[1], &x[2], nullptr};
    doubletocolumns(r, 3, 1, residuesof, signedsum);
  }
  return columnmodbase(x[0], x[1], x[2], std::is_same_v<Engine, primeengine>, signedsum);
}

// Whether the three double-precision primes' results, any of them on disk, become their column
// words within the carry (recombinewords), which then reads each piece once and writes only the
// limbs.
template <class Engine> bool carriedondisk(const passresults& results) {
  if constexpr (std::is_same_v<Engine, doubleengine>)
    return results[0]->location == DISK || results[1]->location == DISK ||
           results[2]->location == DISK;
  return false;
}

// The columns and carry of the pass results, checked when check is set (expected the product's
// or signed sum's residue, columns its number of columns); frees the others and returns R0.
template <class Engine>
datastore* finish(const Engine& engine, passresults& results, uint32_t resultsize,
                  int32_t& indicator, uint64_t n, const std::optional<checkcontext>& check,
                  uint64_t expected, uint64_t columns, bool signedsum, bool& negative) {
  negative = false;
  const bool cut = check && resultsize <= columns;
  lowcolumns low;
  if (cut) low = columnsbelow(engine, *check, results, resultsize, columns, n, signedsum);
  const uint64_t residuesof = carriedondisk<Engine>(results) ? n : 0;
  if (!residuesof) engine.columns(results, resultsize, n, signedsum);
  if (cut) low.lastcolumn = lastcolumn<Engine>(results, resultsize, signedsum, residuesof);
  for (int k = 3; k < Engine::NPRIMES; ++k) results[k].reset();
  if (residuesof)
    indicator = recombinewords(results[0].get(), results[1].get(), results[2].get(), resultsize,
                               signedsum, negative, residuesof);
  else
    indicator = engine.carry(results, resultsize, signedsum, negative);
  if (check)
    checkproduct(*check, expected, columns, results[0].get(), resultsize, indicator, negative,
                 &low);
  results[2].reset();
  results[1].reset();
  return results[0].release();
}

// Whether the passes of length n run as diskproduct: on disk, with the double-precision primes.
template <class Engine> bool ondiskfused(uint64_t n) {
  return !std::is_same_v<Engine, primeengine> && n > Maxblocksize;
}

// One pass of a product on disk with the double-precision primes (b null: the square of a).
std::unique_ptr<datastore> diskproduct(int prime, datastore* a, uint32_t asize, datastore* b,
                                       uint32_t bsize, uint64_t n) {
  const auto words = static_cast<uint32_t>(n);
  std::unique_ptr<datastore> tb;
  if (b) {
    tb = std::make_unique<datastore>(words, nullptr, DISK, false);
    diskdoublecolumns(b, bsize, tb->openfile(), prime, n);
    tb->closefile();
  }
  auto ta = std::make_unique<datastore>(words, nullptr, DISK, false);
  const scratchstream fa = ta->openfile();
  diskdoublecolumns(a, asize, fa, prime, n);
  if (tb) {
    diskdoubleproductrows(fa, tb->openfile(), false, prime, n);
    tb->closefile();
    tb.reset();
  } else {
    diskdoubleproductrows(fa, fa, true, prime, n);
  }
  inversediskdoublecolumns(fa, prime, n);
  ta->closefile();
  return ta;
}

template <class Engine>
datastore* convolve(const Engine& engine, datastore* a, datastore* b, uint32_t resultsize,
                    uint32_t asize, uint32_t bsize, uint64_t n, int32_t& indicator,
                    const std::optional<checkcontext>& check, uint64_t expected) {
  if constexpr (!std::is_same_v<Engine, primeengine>)
    if (residentserves<Engine>(n))
      return residentproduct(engine, a, asize, b, bsize, resultsize, n, indicator, check,
                             expected);
  passresults results;
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    if (ondiskfused<Engine>(n)) {
      results[prime] = diskproduct(prime, a, asize, b, bsize, n);
      continue;
    }
    // 1. Transform of b, kept on disk while a's is made.
    std::unique_ptr<datastore> tb = transformedrecord(engine, prime, b, bsize, n);
    moveout(tb.get());
    // 2. Transform of a, the product of the transforms, and back.
    std::unique_ptr<datastore> ta = transformedrecord(engine, prime, a, asize, n);
    multiplyrecords(engine, prime, ta.get(), tb.get(), n);
    tb.reset();
    engine.inverse(prime, ta.get(), n);
    if (prime != 0) moveout(ta.get());
    results[prime] = std::move(ta);
  }
  bool negative;
  return finish(engine, results, resultsize, indicator, n, check, expected,
                uint64_t{asize} + bsize - 1, false, negative);
}

template <class Engine>
datastore* autoconvolve(const Engine& engine, datastore* a, uint32_t resultsize, uint32_t asize,
                        uint64_t n, int32_t& indicator, const std::optional<checkcontext>& check,
                        uint64_t expected) {
  if constexpr (!std::is_same_v<Engine, primeengine>)
    if (residentserves<Engine>(n))
      return residentproduct(engine, a, asize, nullptr, 0, resultsize, n, indicator, check,
                             expected);
  passresults results;
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    if (ondiskfused<Engine>(n)) {
      results[prime] = diskproduct(prime, a, asize, nullptr, 0, n);
      continue;
    }
    std::unique_ptr<datastore> t = transformedrecord(engine, prime, a, asize, n);
    multiplyrecords(engine, prime, t.get(), t.get(), n);
    engine.inverse(prime, t.get(), n);
    if (prime != 0) moveout(t.get());
    results[prime] = std::move(t);
  }
  bool negative;
  return finish(engine, results, resultsize, indicator, n, check, expected, 2 * uint64_t{asize} - 1,
                false, negative);
}

} // namespace

template <class Engine>
datastore* carrypassresults(const Engine& engine, passresults& results, uint32_t resultsize,
                            int32_t& indicator, uint64_t n,
                            const std::optional<checkcontext>& check, uint64_t expected,
                            uint64_t columns, bool signedsum, bool& negative) {
  return finish(engine, results, resultsize, indicator, n, check, expected, columns, signedsum,
                negative);
}
template datastore* carrypassresults(const primeengine&, passresults&, uint32_t, int32_t&, uint64_t,
                                     const std::optional<checkcontext>&, uint64_t, uint64_t, bool,
                                     bool&);
template datastore* carrypassresults(const doubleengine&, passresults&, uint32_t, int32_t&,
                                     uint64_t, const std::optional<checkcontext>&, uint64_t,
                                     uint64_t, bool, bool&);
template datastore* carrypassresults(const widedoubleengine&, passresults&, uint32_t, int32_t&,
                                     uint64_t, const std::optional<checkcontext>&, uint64_t,
                                     uint64_t, bool, bool&);

datastore* convolution(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize,
                       uint32_t bsize, uint64_t n, int32_t& indicator) {
  checklength(n);
  // The operands' residues before the passes; the product's is checked at its carry.
  const std::optional<checkcontext> check = productchecks();
  const uint64_t expected =
      check ? checkmul(*check, storeresidue(*check, a, asize), storeresidue(*check, b, bsize)) : 0;
  return withengine(n, columnbound(asize, bsize), false, [&](const auto& engine) {
    return convolve(engine, a, b, resultsize, asize, bsize, n, indicator, check, expected);
  });
}

datastore* autoconvolution(datastore* a, uint32_t resultsize, uint32_t asize, uint64_t n,
                           int32_t& indicator) {
  checklength(n);
  const std::optional<checkcontext> check = productchecks();
  uint64_t expected = 0;
  if (check) {
    const uint64_t x = storeresidue(*check, a, asize);
    expected = checkmul(*check, x, x);
  }
  return withengine(n, columnbound(asize, asize), false, [&](const auto& engine) {
    return autoconvolve(engine, a, resultsize, asize, n, indicator, check, expected);
  });
}

} // namespace vastreal_internal
