// Long products through the convolution engine: the product of the limbs within the result
// precision is computed to two guard limbs beyond the result length (where the transform length
// allows) and then cut to that length. Columns below the guard limbs are never formed, so the
// last result limb can fall one short of the truncated exact product only when a carry from them
// would have rippled through both guard limbs.
//
// In memory the product goes through the batch of convolution/productsum.h, which may fold it
// into a shorter transform; the columns formed, and so the limbs, are the same. Where the exact
// product of limbproduct costs less, that is taken instead, cut to the result length: the same
// limbs, except where the columns of the transforms would have missed a carry (then the last limb
// is the exact product's).
#include "core/multiply.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/convolution.h"
#include "convolution/productsum.h"
#include "core/columnproduct.h"
#include "core/limbproduct.h"
#include "storage/workspace.h"

#include <algorithm>
#include <utility>

namespace vastreal_internal {

namespace {

inline constexpr uint32_t GUARDLIMBS = 2;
// Words of scratch kept on the stack: enough for exact products of up to 160 limbs each.
inline constexpr uint32_t LOCALSCRATCH = 4096;
// Up to this many limbs in the shorter operand a product cut to about half its columns sums
// only the columns it keeps.
inline constexpr uint32_t TOPCOLUMNLIMIT = 160;
static_assert(TOPCOLUMNLIMIT <= COLUMNLIMIT);

// The products of limbs in the columns from `from` on of a product of na and nb limbs (columns
// counted from the least significant end, na + nb - 1 of them).
uint64_t productsfrom(uint32_t na, uint32_t nb, uint32_t from) {
  const uint64_t s = std::min(na, nb), l = std::max(na, nb), k = from;
  // Columns [0, from): column j has min(j + 1, s, na + nb - 1 - j) products.
  uint64_t below = 0;
  if (k <= s) {
    below = k * (k + 1) / 2;
  } else if (k <= l) {
    below = s * (s + 1) / 2 + (k - s) * s;
  } else {
    const uint64_t rest = s + l - 1 - k; // columns from `from` on
    return rest * (rest + 1) / 2;
  }
  return s * l - below;
}

// The exact product of a's first ua and b's first ub limbs by transforms with every column
// formed, cut as exactproduct cuts it, where that costs less than summing `products` products
// in columns; else null. The limbs are those of limbproduct: the carried columns from the first
// non-zero limb, the indicator telling whether the product's first limb is that one.
vrstruct* transformproduct(vrstruct* a, vrstruct* b, uint32_t ua, uint32_t ub, uint32_t rsize,
                           uint32_t p, uint64_t products) {
  // A transform is at least as long as the longer operand (when it folds the product), so with
  // at most TRANSFORMPRODUCTS products per limb of that operand it never pays: short products
  // skip the choice of the length.
  if (std::min(ua, ub) < TRANSFORMSHORTER ||
      products <= TRANSFORMPRODUCTS * uint64_t{std::max(ua, ub)})
    return nullptr;
  const uint32_t n = ua + ub;
  const uint64_t inmemory = std::min(Memorytreshold, Maxblocksize);
  const productterm term = {a, ua, 0, b, ub, 1};
  const uint64_t length = batchlength(&term, 1, 1);
  if (length > inmemory || uint64_t{n} + 1 > inmemory) return nullptr;
  if (!exacttransformpays(ua, ub, products, length)) return nullptr;
  productsum sum = {0, 1, n};
  productsums(&term, &sum, 1, length);
  vrstruct* r = new vrstruct(std::move(*sum.result), a->sign * b->sign,
                             int64_t{a->exp} + b->exp - 1 + sum.indicator, p);
  delete sum.result;
  const uint32_t size = std::min(rsize, n - 1 + static_cast<uint32_t>(sum.indicator));
  r->changelocation(AUTOMATIC, size - trailingzeros(r, size));
  return r;
}

} // namespace

vrstruct* exactproduct(vrstruct* a, vrstruct* b, uint32_t ua, uint32_t ub, uint32_t rsize,
                       uint32_t p) {
  const uint32_t n = ua + ub;
  // Truncated: the columns from `from` on give every limb from position from + 2 up (the rsize
  // + 1 leading ones) unless the carry from below, less than the shorter length at position
  // from + 1, could ripple past it.
  const uint32_t shorter = std::min(ua, ub);
  const bool truncated = shorter <= TOPCOLUMNLIMIT && uint64_t{rsize} + 4 <= n;
  // Long enough that transforms form all the columns faster than the columns are summed.
  const uint64_t products = truncated ? productsfrom(ua, ub, n - 3 - rsize) : uint64_t{ua} * ub;
  if (vrstruct* r = transformproduct(a, b, ua, ub, rsize, p, products)) return r;
  if (truncated) {
    const uint32_t from = n - 3 - rsize, m = n - from;
    uint64_t* words = wordalloc(m);
    const uint64_t* x = a->fetchblock(0, std::max(ua, a == b ? ub : 0));
    const uint64_t* y = a == b ? x : b->fetchblock(0, ub);
    columnproducttop(words, x, ua, y, ub, from);
    if (a != b) b->dropblock();
    a->dropblock();
    if (words[m - 2] < Base - shorter) {
      const uint32_t start = words[0] == 0 ? 1 : 0;
      const int32_t exp = a->exp + b->exp - static_cast<int32_t>(start);
      uint32_t length = rsize;
      while (words[start + length - 1] == 0) --length; // the leading limb is not zero
      if (m <= Memorytreshold) {
        // The record takes the array as it is, a few words longer than its limbs.
        if (start) copywords(words, words + 1, length);
        return new vrstruct(length, words, MEMORY, false, a->sign * b->sign, exp, p);
      }
      if (start) copywords(words, words + 1, m - 1);
      vrstruct* r = new vrstruct(m - 2 - start, words, MEMORY, false, a->sign * b->sign, exp, p);
      r->changelocation(AUTOMATIC, length);
      return r;
    }
    wordfree(words);
  }
  uint64_t* words = wordalloc(n);
  // Short products take their scratch from the stack.
  uint64_t local[LOCALSCRATCH];
  const uint32_t need = limbproductscratch(ua, ub);
  uint64_t* scratch = need <= LOCALSCRATCH ? local : wordalloc(need);
  const uint64_t* x = a->fetchblock(0, std::max(ua, a == b ? ub : 0));
  const uint64_t* y = a == b ? x : b->fetchblock(0, ub);
  limbproduct(words, x, ua, y, ub, scratch);
  if (a != b) b->dropblock();
  a->dropblock();
  if (scratch != local) wordfree(scratch);
  // A zero first limb: the product starts one limb lower.
  const uint32_t start = words[0] == 0 ? 1 : 0;
  if (start) copywords(words, words + 1, n - 1);
  vrstruct* r =
      new vrstruct(n, words, MEMORY, false, a->sign * b->sign, int64_t{a->exp} + b->exp - start, p);
  const uint32_t length = std::min(rsize, n - start);
  r->changelocation(AUTOMATIC, length - trailingzeros(r, length));
  return r;
}

vrstruct* multiply(vrstruct* a, vrstruct* b) {
  return multiply(a, b, nullptr);
}

vrstruct* multiply(vrstruct* a, vrstruct* b, transformmemo* memo) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  if (a->sign == 0 || b->sign == 0) return zerorecord();

  // 1. The result length and the limbs of each operand that take part.
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t rsize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a->size} + b->size, p));
  const uint32_t ua = std::min(a->size, p);
  const uint32_t ub = std::min(b->size, p);

  // 2. Short enough for the exact product in memory.
  if (a->location == MEMORY && b->location == MEMORY && limbproductpays(ua, ub) &&
      uint64_t{limbproductscratch(ua, ub)} <= Memorytreshold)
    return exactproduct(a, b, ua, ub, rsize, p);

  // 3. The transform length; lengths beyond the largest transform go to the convolution as they
  // are, which refuses them.
  const uint64_t columns = uint64_t{ua} + ub;
  const uint64_t n =
      columns > MAXTRANSFORMLENGTH ? columns : transformlength(static_cast<uint32_t>(columns));
  const uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rsize} + GUARDLIMBS, n));

  // 4. The leading h limbs of the product, starting with its first non-zero limb.
  int32_t indicator = 0;
  datastore* product = nullptr;
  const uint64_t inmemory = std::min(Memorytreshold, Maxblocksize);
  if (a->location == MEMORY && b->location == MEMORY && n <= inmemory && h + 1 <= inmemory) {
    const productterm term = {a, ua, 0, b, ub, 1};
    productsum sum = {0, 1, h};
    if (memo) {
      memo->store = a;
      memo->count = ua;
    }
    productsums(&term, &sum, 1, batchlength(&term, 1, 1, memo), memo);
    product = sum.result;
    indicator = sum.indicator;
  } else if (a == b) {
    product = autoconvolution(a, h, ua, n, indicator);
  } else {
    product = convolution(a, b, h, ua, ub, n, indicator);
  }
  vrstruct* r = new vrstruct(std::move(*product), a->sign * b->sign,
                             int64_t{a->exp} + b->exp - 1 + indicator, p);
  delete product;

  // 5. Drop the guard limbs and the trailing zeros.
  r->changelocation(AUTOMATIC, rsize - trailingzeros(r, rsize));
  return r;
}

} // namespace vastreal_internal
