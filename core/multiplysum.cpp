// The combination step of binary splitting from shared transforms. The sum t = a b + c d is
// formed in one frame of columns: column j has weight Base^(X - 2 - j), X the larger of the
// exponent sums a exp + b exp and c exp + d exp, and the other product starts offset = X - its
// exponent sum columns lower. Its operands take part only with the limbs that reach the first
// p + 2 columns. The product with the larger exponent sum comes first; a product of the other
// sign is subtracted, and a negative sum returns as its magnitude with the sign turned.
#include "core/multiplysum.h"

#include "config/settings.h"
#include "convolution/convolution.h"
#include "convolution/productsum.h"
#include "core/blockrange.h"
#include "core/limbproduct.h"
#include "core/multiply.h"

#include <algorithm>

namespace vastreal_internal {

namespace {

constexpr uint32_t GUARDLIMBS = 2;
// A zero column above the products, where the carry of their sum lands.
constexpr uint32_t SPARECOLUMNS = 1;

bool islong(vrstruct* x) {
  return x->sign != 0 && x->size > SHORTMULTIPLYLIMIT;
}

// Whether the batch of length n forms its sums: in memory, or else with its arrays in the
// workspace (operands in scratch files, or arrays longer than Memorytreshold).
bool batchfits(const productterm* terms, uint32_t nterms, const productsum* sums, uint32_t nsums,
               uint64_t n) {
  const uint64_t inmemory = std::min(Memorytreshold, Maxblocksize);
  bool memory = n <= inmemory;
  for (uint32_t j = 0; j < nsums; ++j)
    memory = memory && uint64_t{sums[j].resultsize} + 1 <= inmemory;
  for (uint32_t i = 0; i < nterms; ++i)
    memory = memory && terms[i].a->location == MEMORY && terms[i].b->location == MEMORY;
  return memory || productsumsfit(terms, sums, nsums, n);
}

// The leading zero words among the first formed of store s, read a block at a time.
uint32_t leadingzeros(datastore* s, uint32_t formed) {
  uint32_t zeros = 0;
  for (uint32_t position = 0; position < formed && zeros == position; position += Blocksize) {
    const uint32_t length = std::min(Blocksize, formed - position);
    const uint64_t* words = s->fetchblock(position, length);
    for (uint32_t i = 0; i < length && words[i] == 0; ++i) ++zeros;
    s->dropblock();
  }
  return zeros;
}

// The record over a sum's store with the sign, the exponent of its first word, precision p and
// at most rsize limbs. Its first known words are columns known to be zero (the spare column of
// t, the offset of q), dropped when zero; zero limbs after them were left by a cancellation and
// are removed, each taking a limb of a finite precision with it.
vrstruct* sumrecord(const productsum& s, int32_t sign, int64_t exp, uint32_t p, uint32_t rsize,
                    uint32_t known) {
  vrstruct* r = new vrstruct(std::move(*s.result), sign, exp + s.indicator, p);
  delete s.result;
  const uint32_t formed = std::min(s.resultsize + s.indicator, r->size);
  const uint32_t zeros = leadingzeros(r, formed);
  const uint32_t free = s.indicator == 0 ? std::min(zeros, known) : 0;
  const uint32_t cancelled = zeros - free;
  if (zeros == formed || cancelled >= p) {
    delete r;
    return zerorecord();
  }
  const uint32_t prec = p == EXACT ? EXACT : p - cancelled;
  const uint32_t length = std::min(formed - zeros, std::min(rsize, prec));
  if (zeros == 0) {
    r->changelocation(AUTOMATIC, length - trailingzeros(r, length));
    return r;
  }
  vrstruct* f = new vrstruct(length, nullptr, MEMORY, false, sign, int64_t{r->exp} - zeros, prec);
  copyblocks(f, 0, r, zeros, length);
  delete r;
  f->changelocation(AUTOMATIC, length - trailingzeros(f, length));
  return f;
}

// A product beside t of y and shared, an operand of t, in that order unless sharedfirst: its
// precision, result length, offset in the batch, and its sum's index there (0: formed by
// multiply instead, in the same order).
struct extraproduct {
  vrstruct* y;
  vrstruct* shared;
  bool sharedfirst;
  uint32_t p = 0, rsize = 0, offset = 0;
  uint32_t result = 0;
};

} // namespace

bool multiplysum(vrstruct* a, vrstruct* b, vrstruct* c, vrstruct* d, vrstruct* e, vrstruct* f,
                 vrstruct*& t, vrstruct*& q, vrstruct*& r) {
  for (vrstruct* x : {a, b, c, d, e})
    if (x && !islong(x)) return false;
  // Products short enough for limbproduct are left to multiply.
  if (limbproductpays(std::min(a->size, a->prec), std::min(b->size, b->prec))) return false;

  // 1. The frame of t: a spare column for the carry of the sum, then the products in order of
  // their exponent sums at their offsets, with the limbs of their operands that reach the
  // columns formed.
  const uint32_t p = std::min({a->prec, b->prec, c->prec, d->prec});
  const uint32_t h = p + GUARDLIMBS;
  vrstruct* pairs[2][2] = {{a, b}, {c, d}};
  const int64_t sums[2] = {int64_t{a->exp} + b->exp, int64_t{c->exp} + d->exp};
  const int first = sums[1] > sums[0] ? 1 : 0;
  const int64_t top = sums[first];
  const int32_t sign = pairs[first][0]->sign * pairs[first][1]->sign;
  productterm terms[4];
  uint32_t nterms = 0;
  uint64_t frame = 0;
  for (int k : {first, 1 - first}) {
    vrstruct* x = pairs[k][0];
    vrstruct* y = pairs[k][1];
    const int64_t offset = top - sums[k];
    if (offset >= h) continue; // entirely below the columns formed
    const uint32_t reach = h - static_cast<uint32_t>(offset);
    const uint32_t pk = std::min(x->prec, y->prec);
    const uint32_t ux = std::min({x->size, pk, reach});
    const uint32_t uy = std::min({y->size, pk, reach});
    terms[nterms++] = {x, ux, SPARECOLUMNS + static_cast<uint32_t>(offset),
                       y, uy, x->sign * y->sign * sign};
    frame = std::max(frame, SPARECOLUMNS + static_cast<uint64_t>(offset) + ux + uy - 1);
  }
  if (frame > MAXTRANSFORMLENGTH) return false;
  productsum results[3];
  results[0] = {0, nterms,
                static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h} + SPARECOLUMNS, frame))};

  // 2. q = e a and p = c f in the same batch where each costs less there than by itself, their
  // columns formed as multiply forms them. The operand they share with t (a, c) enters their
  // term as it enters t's (same limbs, same offset), so that its transform serves both; their
  // columns then start that offset lower, below zero columns.
  double cost = 0;
  uint64_t n = batchlength(terms, nterms, 1, &cost);
  const uint64_t alone = n;
  const uint32_t tterms = nterms;
  uint32_t nresults = 1;
  extraproduct extras[2] = {{e, a, false}, {f, c, true}};
  for (extraproduct& x : extras) {
    if (!x.y || !islong(x.y)) continue;
    x.p = std::min(x.y->prec, x.shared->prec);
    const uint32_t uy = std::min(x.y->size, x.p);
    const uint32_t us = std::min(x.shared->size, x.p);
    x.rsize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x.y->size} + x.shared->size, x.p));
    for (uint32_t i = 0; i < nterms; ++i)
      if (terms[i].a == x.shared && terms[i].asize == us) x.offset = terms[i].offset;
    terms[nterms] = {x.shared, us, x.offset, x.y, uy, 1};
    const uint64_t frame = uint64_t{x.offset} + us + uy - 1;
    productterm single = {x.shared, us, 0, x.y, uy, 1};
    double separate = 0, together = 0;
    batchlength(&single, 1, 1, &separate);
    const uint64_t both = batchlength(terms, nterms + 1, nresults + 1, &together);
    const auto resultsize = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{x.offset} + x.rsize + GUARDLIMBS, frame + 1));
    // p joins only where its columns keep the batch where it fits (q as always).
    results[nresults] = {nterms, 1, resultsize};
    const bool fits =
        &x == &extras[0] || batchfits(terms, nterms + 1, results, nresults + 1, both);
    if (together < cost + separate && fits) {
      x.result = nresults++;
      ++nterms;
      n = both;
      cost = together;
    }
  }
  if (!batchfits(terms, nterms, results, nresults, n)) {
    // With operands in scratch files, t alone where q and p with it take more of the workspace
    // than it has (they are then formed apart).
    bool ondisk = false;
    for (uint32_t i = 0; i < tterms; ++i)
      ondisk = ondisk || terms[i].a->location == DISK || terms[i].b->location == DISK;
    if (nresults == 1 || !ondisk || !productsumsfit(terms, results, 1, alone)) return false;
    for (extraproduct& x : extras) x.result = 0;
    nterms = tterms;
    nresults = 1;
    n = alone;
  }

  // 3. The sums, then their records; the spare column has the weight Base^(top - 1).
  productsums(terms, results, nresults, n);
  t = sumrecord(results[0], results[0].negative ? -sign : sign, top, p, p,
                SPARECOLUMNS);
  vrstruct** out[2] = {&q, &r};
  for (int k = 0; k < 2; ++k) {
    const extraproduct& x = extras[k];
    if (!x.y) continue;
    if (x.result == 0)
      *out[k] = x.sharedfirst ? multiply(x.shared, x.y) : multiply(x.y, x.shared);
    else
      *out[k] = sumrecord(results[x.result], x.y->sign * x.shared->sign,
                          int64_t{x.y->exp} + x.shared->exp - 1 + x.offset, x.p, x.rsize,
                          x.offset);
  }
  return true;
}

} // namespace vastreal_internal
