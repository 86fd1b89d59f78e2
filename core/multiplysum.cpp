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

namespace {

constexpr uint32_t GUARDLIMBS = 2;
// A zero column above the products, where the carry of their sum lands.
constexpr uint32_t SPARECOLUMNS = 1;

bool islong(vrstruct* x) {
  return x->sign != 0 && x->size > SHORTMULTIPLYLIMIT && x->location == MEMORY;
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
  uint32_t zeros = 0;
  const uint64_t* words = r->fetchblock(0, formed);
  while (zeros < formed && words[zeros] == 0) ++zeros;
  r->dropblock();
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

} // namespace

bool multiplysum(vrstruct* a, vrstruct* b, vrstruct* c, vrstruct* d, vrstruct* e, vrstruct*& t,
                 vrstruct*& q) {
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
  productterm terms[3];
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
  productsum results[2];
  results[0] = {0, nterms,
                static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h} + SPARECOLUMNS, frame))};

  // 2. q = e a in the same batch where that costs less than by itself, its columns formed as
  // multiply forms them. a enters q's term as it enters t's (same limbs, same offset), so that
  // its transform serves both; q's columns then start that offset lower, below zero columns.
  double alone = 0, together = 0, separate = 0;
  uint64_t n = batchlength(terms, nterms, 1, &alone);
  uint32_t nresults = 1;
  uint32_t pq = 0, rsizeq = 0, offsetq = 0;
  if (e) {
    pq = std::min(e->prec, a->prec);
    const uint32_t ue = std::min(e->size, pq);
    const uint32_t ua = std::min(a->size, pq);
    rsizeq = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{e->size} + a->size, pq));
    for (uint32_t i = 0; i < nterms; ++i)
      if (terms[i].a == a && terms[i].asize == ua) offsetq = terms[i].offset;
    terms[nterms] = {a, ua, offsetq, e, ue, 1};
    const uint64_t frameq = uint64_t{offsetq} + ua + ue - 1;
    productterm single = {a, ua, 0, e, ue, 1};
    batchlength(&single, 1, 1, &separate);
    const uint64_t both = batchlength(terms, nterms + 1, 2, &together);
    if (together < alone + separate) {
      results[1] = {nterms, 1,
                    static_cast<uint32_t>(
                        std::min<uint64_t>(uint64_t{offsetq} + rsizeq + GUARDLIMBS, frameq + 1))};
      ++nterms;
      nresults = 2;
      n = both;
    }
  }
  for (uint32_t j = 0; j < nresults; ++j)
    if (std::max<uint64_t>(n, uint64_t{results[j].resultsize} + 1) >
        std::min(Memorytreshold, Maxblocksize))
      return false;

  // 3. The sums, then their records; the spare column has the weight Base^(top - 1).
  productsums(terms, results, nresults, n);
  t = sumrecord(results[0], results[0].negative ? -sign : sign, top, p, p,
                SPARECOLUMNS);
  if (!e) return true;
  if (nresults == 2) {
    q = sumrecord(results[1], e->sign * a->sign,
                  int64_t{e->exp} + a->exp - 1 + offsetq, pq, rsizeq, offsetq);
  } else {
    q = multiply(e, a);
  }
  return true;
}
