// Long products as cyclic convolutions by number-theoretic transforms, one pass per prime in
// the order moduli[2], moduli[1], moduli[0]; the three residue vectors are joined and carried
// by recombine.
//
// A pass record holds n words: in memory up to Maxblocksize words, where the in-memory
// transforms run on its array, otherwise on disk, where the disk transforms run on its scratch
// file. When n exceeds Memorytreshold at most one n-word array is in memory at a time: the
// other operand's transform and the finished pass results move to scratch files as soon as
// they are done.
//
// Where every pass record is in memory and the columns fit, the passes run modulo the three
// primes of the double-precision transforms instead (pass k modulo prime k, in the same order);
// their results become the column words piece by piece, then the limbs by recombinewords.
#include "convolution/convolution.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/disktransform.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"
#include "convolution/productsum.h"
#include "convolution/productsumavx2.h"
#include "convolution/transform.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>

namespace {

// Passes in their order: the index into moduli and primitiveroots.
constexpr int PASSORDER[NMODULI] = {2, 1, 0};

// The first count words of source followed by zeros up to n words.
std::unique_ptr<datastore> passcopy(datastore* source, uint32_t count, uint64_t n) {
  const int32_t location = n > Maxblocksize ? DISK : MEMORY;
  return std::make_unique<datastore>(*source, count, location, static_cast<uint32_t>(n));
}

void forwardtransform(datastore* t, modint g, uint64_t n) {
  if (t->location == DISK) {
    disktransform(t->openfile(), g, 1, n);
    t->closefile();
  } else {
    transform(t->fetchblock(0, static_cast<uint32_t>(n)), g, 1, n);
    t->storeblock();
  }
}

void backwardtransform(datastore* t, modint g, uint64_t n) {
  if (t->location == DISK) {
    inversedisktransform(t->openfile(), g, -1, n);
    t->closefile();
  } else {
    inversetransform(t->fetchblock(0, static_cast<uint32_t>(n)), g, -1, n);
    t->storeblock();
  }
}

// A finished vector longer than Memorytreshold leaves memory for its scratch file, so that the
// next one can have the workspace. (Shorter ones would stay where they are.)
void moveout(datastore* t) {
  if (t->location == MEMORY && t->size > Memorytreshold) t->changelocation(AUTOMATIC);
}

// p[i] = p[i] q[i] over length words; q may be p. doubleprime >= 0: modulo that prime of the
// double-precision transforms.
void multiplywords(modint* p, const modint* q, uint64_t length, int doubleprime) {
  if (doubleprime >= 0) {
    doublemultiplyinto(p, p, q, length, doubleprime, 0);
    return;
  }
  if (useavx2) {
    avx2multiplyinto(p, p, q, length, 0);
    return;
  }
  withprimeform(modulus, [&](auto form) {
    for (uint64_t i = 0; i < length; ++i) p[i] = form.mul(p[i], q[i]);
  });
}

// ta[i] = ta[i] * tb[i] over n words. Two vectors on disk share one buffer of up to the whole
// workspace, read and written through their streams, piece by piece; otherwise blocks of
// Blocksize (both from the heap, so that a vector in memory may keep the workspace).
void multiplyelements(datastore* ta, datastore* tb, uint64_t n, int doubleprime) {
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
      multiplywords(p, q, length, doubleprime);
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
    multiplywords(p, q, length, doubleprime);
    ta->storeblock();
    tb->dropblock();
  }
}

// t[i] = t[i]^2 over n words, in blocks of up to Maxblocksize (one block out at a time).
void squareelements(datastore* t, uint64_t n, int doubleprime) {
  for (uint64_t position = 0; position < n; position += Maxblocksize) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(Maxblocksize, n - position));
    modint* p = t->fetchblock(static_cast<uint32_t>(position), length);
    multiplywords(p, p, length, doubleprime);
    t->storeblock();
  }
}

void checklength(uint64_t n) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
}

// Whether the product of asize and bsize limbs goes to the double-precision transforms: every
// pass record in memory and the columns (at most min(asize, bsize) products of two limbs)
// within their primes.
bool doubleproduct(uint32_t asize, uint32_t bsize, uint64_t n) {
  if (!useavx2 || !usedoubletransforms || n > Maxblocksize) return false;
  const auto limb = static_cast<long double>(Base - 1);
  return doubletransformsfit(n, static_cast<long double>(std::min(asize, bsize)) * limb * limb,
                             false);
}

// The forward double-precision transform of the pass record t (count words, zeros after) in
// place, and its inverse.
void doubleforward(datastore* t, uint32_t count, int prime, uint64_t n) {
  modint* words = t->fetchblock(0, static_cast<uint32_t>(n));
  doubleproducttransform(words, words, 0, count, prime, n);
  t->storeblock();
}

void doublebackward(datastore* t, int prime, uint64_t n) {
  doubleinverseproducttransform(t->fetchblock(0, static_cast<uint32_t>(n)), prime, n);
  t->storeblock();
}

// The three double-precision pass results become the words of the first count columns, in
// blocks of Blocksize. (R0 is in memory: these passes run only where every pass record fits a
// block, and R0 is never moved out.)
void columnwordsof(std::unique_ptr<datastore> (&results)[NMODULI], uint32_t count, uint64_t n) {
  datastore* r[3] = {results[0].get(), results[1].get(), results[2].get()};
  for (uint32_t position = 0; position < count;) {
    const uint32_t length = std::min(Blocksize, count - position);
    modint* x[3];
    for (int k = 0; k < 3; ++k) x[k] = r[k]->fetchblock(position, length);
    doubletocolumns(x[0], x[1], x[2], length, n, false);
    for (int k = 0; k < 3; ++k) r[k]->storeblock();
    position += length;
  }
}

// Joins the three pass results, frees R2 and R1, and returns R0.
datastore* finish(std::unique_ptr<datastore> (&results)[NMODULI], uint32_t resultsize,
                  int32_t& indicator, bool doubled, uint64_t n) {
  if (doubled) {
    columnwordsof(results, resultsize, n);
    bool negative = false;
    indicator = recombinewords(results[0].get(), results[1].get(), results[2].get(), resultsize,
                               false, negative);
  } else {
    indicator = recombine(results[0].get(), results[1].get(), results[2].get(), resultsize);
  }
  results[2].reset();
  results[1].reset();
  return results[0].release();
}

} // namespace

datastore* convolution(datastore* a, datastore* b, uint32_t resultsize, uint32_t asize,
                       uint32_t bsize, uint64_t n, int32_t& indicator) {
  checklength(n);
  const bool doubled = doubleproduct(asize, bsize, n);
  std::unique_ptr<datastore> results[NMODULI];
  for (int index : PASSORDER) {
    if (!doubled) usemodulus(moduli[index]);
    const modint g = primitiveroots[index];
    const int doubleprime = doubled ? index : -1;
    // 1. Transform of b, kept on disk while a's is made.
    std::unique_ptr<datastore> tb = passcopy(b, bsize, n);
    if (doubled)
      doubleforward(tb.get(), bsize, index, n);
    else
      forwardtransform(tb.get(), g, n);
    moveout(tb.get());
    // 2. Transform of a, the product of the transforms, and back.
    std::unique_ptr<datastore> ta = passcopy(a, asize, n);
    if (doubled)
      doubleforward(ta.get(), asize, index, n);
    else
      forwardtransform(ta.get(), g, n);
    multiplyelements(ta.get(), tb.get(), n, doubleprime);
    tb.reset();
    if (doubled)
      doublebackward(ta.get(), index, n);
    else
      backwardtransform(ta.get(), g, n);
    if (index != 0) moveout(ta.get());
    results[index] = std::move(ta);
  }
  return finish(results, resultsize, indicator, doubled, n);
}

datastore* autoconvolution(datastore* a, uint32_t resultsize, uint32_t asize, uint64_t n,
                           int32_t& indicator) {
  checklength(n);
  const bool doubled = doubleproduct(asize, asize, n);
  std::unique_ptr<datastore> results[NMODULI];
  for (int index : PASSORDER) {
    if (!doubled) usemodulus(moduli[index]);
    const modint g = primitiveroots[index];
    std::unique_ptr<datastore> t = passcopy(a, asize, n);
    if (doubled)
      doubleforward(t.get(), asize, index, n);
    else
      forwardtransform(t.get(), g, n);
    squareelements(t.get(), n, doubled ? index : -1);
    if (doubled)
      doublebackward(t.get(), index, n);
    else
      backwardtransform(t.get(), g, n);
    if (index != 0) moveout(t.get());
    results[index] = std::move(t);
  }
  return finish(results, resultsize, indicator, doubled, n);
}
