// Long products as cyclic convolutions, one pass per prime of the engine in its pass order; the
// residue vectors are joined and carried by the engine (productengine.h).
//
// A pass record holds n words: in memory up to Maxblocksize words, where the in-memory
// transforms run on its array, otherwise on disk, where the disk transforms run on its scratch
// file. When n exceeds Memorytreshold at most one n-word array is in memory at a time: the
// other operand's transform and the finished pass results move to scratch files as soon as
// they are done.
#include "convolution/convolution.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/disktransform.h"
#include "convolution/productcheck.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>
#include <optional>

template <class Engine>
void multiplyrecords(const Engine& engine, int prime, datastore* ta, datastore* tb, uint64_t n) {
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

template void multiplyrecords(const primeengine&, int, datastore*, datastore*, uint64_t);
template void multiplyrecords(const doubleengine&, int, datastore*, datastore*, uint64_t);

namespace {

void checklength(uint64_t n) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
}

// The columns and carry of the pass results; frees R2 and R1 and returns R0.
template <class Engine>
datastore* finish(const Engine& engine, passresults& results, uint32_t resultsize,
                  int32_t& indicator, uint64_t n) {
  bool negative = false;
  engine.columns(results, resultsize, n, false);
  indicator = engine.carry(results, resultsize, false, negative);
  results[2].reset();
  results[1].reset();
  return results[0].release();
}

template <class Engine>
datastore* convolve(const Engine& engine, datastore* a, datastore* b, uint32_t resultsize,
                    uint32_t asize, uint32_t bsize, uint64_t n, int32_t& indicator) {
  passresults results;
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    // 1. Transform of b, kept on disk while a's is made.
    std::unique_ptr<datastore> tb = passrecord(b, bsize, n);
    engine.forward(prime, tb.get(), bsize, n);
    moveout(tb.get());
    // 2. Transform of a, the product of the transforms, and back.
    std::unique_ptr<datastore> ta = passrecord(a, asize, n);
    engine.forward(prime, ta.get(), asize, n);
    multiplyrecords(engine, prime, ta.get(), tb.get(), n);
    tb.reset();
    engine.inverse(prime, ta.get(), n);
    if (prime != 0) moveout(ta.get());
    results[prime] = std::move(ta);
  }
  return finish(engine, results, resultsize, indicator, n);
}

template <class Engine>
datastore* autoconvolve(const Engine& engine, datastore* a, uint32_t resultsize, uint32_t asize,
                        uint64_t n, int32_t& indicator) {
  passresults results;
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    std::unique_ptr<datastore> t = passrecord(a, asize, n);
    engine.forward(prime, t.get(), asize, n);
    multiplyrecords(engine, prime, t.get(), t.get(), n);
    engine.inverse(prime, t.get(), n);
    if (prime != 0) moveout(t.get());
    results[prime] = std::move(t);
  }
  return finish(engine, results, resultsize, indicator, n);
}

} // namespace

datastore* convolution(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize,
                       uint32_t bsize, uint64_t n, int32_t& indicator) {
  checklength(n);
  // The operands' residues before the passes, the result's after the carry (a product cut
  // below its last column is not checked).
  const uint64_t columns = uint64_t{asize} + bsize - 1;
  std::optional<checkcontext> check = productchecks();
  if (resultsize <= columns) check.reset();
  const uint64_t expected =
      check ? checkmul(*check, storeresidue(*check, a, asize), storeresidue(*check, b, bsize)) : 0;
  datastore* r = withengine(n, columnbound(asize, bsize), false, [&](const auto& engine) {
    return convolve(engine, a, b, resultsize, asize, bsize, n, indicator);
  });
  if (check) checkproduct(*check, expected, columns, r, resultsize, indicator, false);
  return r;
}

datastore* autoconvolution(datastore* a, uint32_t resultsize, uint32_t asize, uint64_t n,
                           int32_t& indicator) {
  checklength(n);
  const uint64_t columns = 2 * uint64_t{asize} - 1;
  std::optional<checkcontext> check = productchecks();
  if (resultsize <= columns) check.reset();
  uint64_t expected = 0;
  if (check) {
    const uint64_t x = storeresidue(*check, a, asize);
    expected = checkmul(*check, x, x);
  }
  datastore* r = withengine(n, columnbound(asize, asize), false, [&](const auto& engine) {
    return autoconvolve(engine, a, resultsize, asize, n, indicator);
  });
  if (check) checkproduct(*check, expected, columns, r, resultsize, indicator, false);
  return r;
}
