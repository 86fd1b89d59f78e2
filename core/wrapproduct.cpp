// Products near 1 from a cyclic convolution (see the header). Limb vectors here are most
// significant first, as in the records; "position q" counts limbs from the least significant
// end (weight Base^q).
#include "core/wrapproduct.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/productcheck.h"
#include "convolution/productengine.h"
#include "convolution/productsum.h"
#include "core/limbproduct.h"
#include "core/multiply.h"
#include "storage/workspace.h"

#include <algorithm>
#include <vector>

namespace vastreal_internal {

namespace {

using uint128 = unsigned __int128;
using limbvector = std::vector<uint64_t>;

inline constexpr uint32_t GUARDLIMBS = 2; // as multiply's transform products
// Limbs of margin between the interval of P and the span N + g of its residues.
inline constexpr int64_t SPANMARGIN = 4;

// v -= 1 at position q (q < v.size()); returns the borrow out of the top.
uint64_t subtractone(limbvector& v, size_t q) {
  for (size_t i = v.size() - 1 - q;; --i) {
    if (v[i] != 0) {
      --v[i];
      return 0;
    }
    v[i] = Base - 1;
    if (i == 0) return 1;
  }
}

// a -= b, equal lengths; returns the borrow out.
uint64_t subtractlimbs(limbvector& a, const limbvector& b) {
  uint64_t borrow = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const uint64_t d = b[i] + borrow;
    borrow = a[i] < d ? 1 : 0;
    a[i] = borrow ? a[i] + (Base - d) : a[i] - d;
  }
  return borrow;
}

// A column of the product of x (nx limbs) and y (ny limbs): the sum of x_i y_j over i + j = k,
// most significant first, as three words w0 + w1 2^64 + w2 2^128.
void column(const uint64_t* x, uint32_t nx, const uint64_t* y, uint32_t ny, uint64_t k,
            uint64_t w[3]) {
  uint128 low = 0;
  uint64_t high = 0;
  const uint64_t first = k + 1 > ny ? k + 1 - ny : 0;
  const uint64_t last = std::min<uint64_t>(k, nx - 1);
  for (uint64_t i = first; i <= last; ++i) {
    const uint128 p = static_cast<uint128>(x[i]) * y[k - i];
    low += p;
    high += low < p;
  }
  w[0] = static_cast<uint64_t>(low);
  w[1] = static_cast<uint64_t>(low >> 64);
  w[2] = high;
}

// w = q Base + r: w replaced by q, r returned (once per product, not in a loop over limbs).
uint64_t dividebybase(uint64_t w[3]) {
  uint128 r = 0;
  for (int k = 2; k >= 0; --k) {
    const uint128 x = r << 64 | w[k];
    w[k] = static_cast<uint64_t>(x / Base);
    r = x % Base;
  }
  return static_cast<uint64_t>(r);
}

// floor(L / Base^c) for the columns h, h + 1, ... below the kept ones (L their value, c their
// count >= 2), as two limbs {high, low}, from the columns h and h + 1: the rest moves L / Base^c
// by less than len / Base (len = min(nx, ny)). False where the fraction lies too near an integer
// to tell.
bool droppedcarry(const uint64_t* x, uint32_t nx, const uint64_t* y, uint32_t ny, uint32_t h,
                  uint64_t carry[2]) {
  uint64_t upper[3], lower[3];
  column(x, nx, y, ny, h, upper);
  column(x, nx, y, ny, h + 1, lower);
  // L / Base^c = upper / Base + lower / Base^2 + rest = q2 + r2 / Base + r1 / Base^2 + rest,
  // lower = q1 Base + r1, upper + q1 = q2 Base + r2.
  dividebybase(lower);
  uint128 s = static_cast<uint128>(upper[0]) + lower[0];
  upper[0] = static_cast<uint64_t>(s);
  s = (s >> 64) + upper[1] + lower[1];
  upper[1] = static_cast<uint64_t>(s);
  upper[2] += static_cast<uint64_t>(s >> 64) + lower[2];
  const uint64_t r2 = dividebybase(upper);
  // The fraction r2 / Base + r1 / Base^2 + rest stays below (r2 + 1 + len) / Base.
  const uint64_t len = std::min(nx, ny);
  if (r2 >= Base - 1 - len) return false;
  // q2 below len Base + len: two limbs.
  const uint64_t low = dividebybase(upper);
  if (upper[1] != 0 || upper[2] != 0 || upper[0] >= Base) return false;
  carry[0] = upper[0];
  carry[1] = low;
  return true;
}

} // namespace

vrstruct* wrapproduct(vrstruct* a, vrstruct* b, int32_t spread, transformmemo* memo) {
  if (a->sign == 0 || b->sign == 0 || spread >= 0) return nullptr;
  if (a->location != MEMORY || b->location != MEMORY) return nullptr;

  // 1. multiply's result length, operands and kept columns.
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t rsize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a->size} + b->size, p));
  const uint32_t ua = std::min(a->size, p);
  const uint32_t ub = std::min(b->size, p);
  if (ua <= SHORTMULTIPLYLIMIT || ub <= SHORTMULTIPLYLIMIT) return nullptr;
  if (limbproductpays(ua, ub) && uint64_t{limbproductscratch(ua, ub)} <= Memorytreshold)
    return nullptr;
  const uint64_t columns = uint64_t{ua} + ub - 1;
  if (columns + 1 > MAXTRANSFORMLENGTH) return nullptr;
  const uint64_t linear = transformlength(columns + 1);
  const uint64_t h = std::min<uint64_t>(uint64_t{rsize} + GUARDLIMBS, linear);
  if (h + 2 > columns) return nullptr; // not cut, or fewer than two columns below the cut
  const uint64_t c = columns - h;

  // 2. Where 1 lies (P near Base^e) and the span the residues must cover.
  const int64_t e = int64_t{ua} + ub - a->exp - b->exp;
  const int64_t need = e + spread + SPANMARGIN;
  if (need <= 0 || e + spread <= 0 || e > int64_t(columns) + 1) return nullptr;

  // 3. The length: the shortest that holds both operands and, with at most a quarter of the
  // shorter operand's limbs from the low end, the span; where it costs less than multiply's batch.
  const productterm term = {a, ua, 0, b, ub, 1};
  double alone = 0;
  batchlength(&term, 1, 1, &alone);
  const uint64_t inmemory = std::min(Memorytreshold, Maxblocksize);
  uint64_t bestn = 0, bestg = 0;
  double bestcost = 0;
  const uint64_t gmax = std::min(ua, ub) / 4;
  for (uint64_t n = transformlength(std::max<uint64_t>({ua, ub, static_cast<uint64_t>(need)}));
       n >= std::max(ua, ub); n = shortertransformlength(n)) {
    const uint64_t g = static_cast<uint64_t>(need) > n ? need - n : 0;
    if (g > gmax) break;
    // Three transforms, the low product, and a few passes over the N + g limbs (the multiply's
    // check, which this replaces, costs about as much).
    const double cost = 3 * primeengine::transformcost(n) + 0.75 * static_cast<double>(g * g) +
                        2 * static_cast<double>(n);
    if (bestn == 0 || cost < bestcost) {
      bestn = n;
      bestg = g;
      bestcost = cost;
    }
  }
  // (The carried columns take N + 1 words, as multiply's take h + 1.)
  if (bestn == 0 || bestn >= columns || bestn + 1 > inmemory) return nullptr;
  if (bestcost >= 0.95 * alone) return nullptr;
  const uint64_t N = bestn, g = bestg;

  // 4. P mod (Base^N - 1): the cyclic columns carried into V = top Base^N + low = low + top;
  // then P = V Base^(columns - N). top may pass Base (the first cyclic column holds the columns
  // 0 and N of the product): the carry gives it modulo 2^64, and lies within len + 2 above
  // floor(column / Base), which fixes it.
  productsum sum = {0, 1, static_cast<uint32_t>(N)};
  sum.cyclic = true;
  if (memo) {
    memo->store = a;
    memo->count = ua;
  }
  productsums(&term, &sum, 1, N, memo);
  const uint64_t* x = a->fetchblock(0, ua);
  const uint64_t* y = a == b ? x : b->fetchblock(0, ub);
  const uint64_t width = N + g;
  limbvector span(width); // X, then D, then |P - Base^e| in its last reach limbs
  {
    uint64_t* w = sum.result->fetchblock(0, static_cast<uint32_t>(N + sum.indicator));
    const uint64_t topword = sum.indicator ? w[0] : 0;
    uint64_t first[3], wrapped[3];
    column(x, ua, y, ub, 0, first);
    column(x, ua, y, ub, N, wrapped);
    uint128 t = static_cast<uint128>(first[0]) + wrapped[0];
    first[0] = static_cast<uint64_t>(t);
    t = (t >> 64) + first[1] + wrapped[1];
    first[1] = static_cast<uint64_t>(t);
    first[2] += static_cast<uint64_t>(t >> 64) + wrapped[2];
    dividebybase(first);
    const uint128 estimate = static_cast<uint128>(first[1]) << 64 | first[0];
    const uint128 top = estimate + static_cast<uint64_t>(topword - static_cast<uint64_t>(estimate));
    // R = low + top modulo Base^N - 1 (a carry out of the top comes back at the bottom), then
    // rotated into span's last N limbs: P = R Base^(columns - N).
    uint64_t* low = w + sum.indicator;
    uint128 carry = top;
    for (uint64_t i = N; carry != 0;) {
      if (i == 0) i = N; // Base^N = 1
      const uint128 v = carry + low[--i];
      low[i] = static_cast<uint64_t>(v % Base);
      carry = v / Base;
    }
    if (std::all_of(low, low + N, [](uint64_t l) { return l == Base - 1; }))
      std::fill(low, low + N, 0);
    const uint64_t r = (columns - N) % N;
    std::copy(low + r, low + N, span.begin() + static_cast<int64_t>(g));
    std::copy(low, low + r, span.begin() + static_cast<int64_t>(g + N - r));
    sum.result->dropblock();
    delete sum.result;
  }

  // 5. P mod Base^g from the operands' last g limbs, and X = P mod Base^g (Base^N - 1) in N + g
  // limbs: X = R + (Base^N - 1) z with z = (R - P mod Base^g) mod Base^g (Base^N - 1 is -1
  // modulo Base^g, N >= g): z above R, less z at the bottom.
  if (g > 0) {
    limbvector lowproduct(2 * g), scratch(limbproductscratch(static_cast<uint32_t>(g),
                                                             static_cast<uint32_t>(g)));
    limbproduct(lowproduct.data(), x + ua - g, static_cast<uint32_t>(g), y + ub - g,
                static_cast<uint32_t>(g), scratch.data());
    const limbvector lowp(lowproduct.end() - static_cast<int64_t>(g), lowproduct.end());
    limbvector z(span.end() - static_cast<int64_t>(g), span.end());
    subtractlimbs(z, lowp); // mod Base^g
    std::copy(z.begin(), z.end(), span.begin());
    uint64_t borrow = 0;
    for (uint64_t i = width; i-- > 0 && (i >= width - g || borrow);) {
      const uint64_t d = (i >= width - g ? z[i - (width - g)] : 0) + borrow;
      borrow = span[i] < d ? 1 : 0;
      span[i] = borrow ? span[i] + (Base - d) : span[i] - d;
    }
  }

  // 6. D = X - Base^e mod M (M = Base^g (Base^N - 1)), Base^e mod M = Base^(g + (e - g) mod N);
  // the representative nearest Base^e is D (when below Base^reach) or D - M (when M - D is:
  // D's limbs from reach on all Base - 1, M - D = Base^reach - Base^g - (D mod Base^reach)).
  const uint64_t E = e >= int64_t(g) ? g + static_cast<uint64_t>(e - int64_t(g)) % N
                                     : static_cast<uint64_t>(e);
  if (subtractone(span, E)) subtractone(span, g); // a borrow: M added
  const auto reach = static_cast<uint64_t>(e + spread);
  vrstruct* result = nullptr;
  bool confirmed = reach > g && reach < width;
  const auto upper = span.begin() + static_cast<int64_t>(width - reach); // D mod Base^reach
  const bool negative = confirmed && span[0] != 0;
  // 7. P within the interval.
  const uint64_t outside = negative ? Base - 1 : 0;
  if (confirmed)
    confirmed = std::all_of(span.begin(), upper, [&](uint64_t l) { return l == outside; });
  if (confirmed && negative) {
    uint64_t borrow = 0;
    for (uint64_t i = width; i-- > width - reach;) {
      const uint64_t m = i >= width - g ? 0 : Base - 1; // Base^reach - Base^g
      const uint64_t d = span[i] + borrow;
      borrow = m < d ? 1 : 0;
      span[i] = borrow ? m + (Base - d) : m - d;
    }
    confirmed = borrow == 0;
  }
  const uint64_t* delta = &*upper; // |P - Base^e|, reach limbs

  // 8. Its residue against its factors' (a mismatch is a fault: the cyclic product is wrong; a
  // modulus dividing M could not tell).
  if (confirmed) {
    const checkcontext check = residuecontext();
    confirmed = checkpow(check, check.base, N) != 1;
    if (confirmed) {
      const uint64_t want = checkmul(check, limbresidue(check, 0, x, ua), limbresidue(check, 0, y, ub));
      const uint64_t power = checkpow(check, check.base, static_cast<uint64_t>(e));
      const uint64_t d = limbresidue(check, 0, delta, reach);
      const uint64_t got = negative ? (power >= d ? power - d : power + check.m - d)
                                    : (power + d >= check.m ? power + d - check.m : power + d);
      if (got != want) {
        vrassert(Productcheck == 0, SOURCE_CONVOLUT, "product check failed");
        confirmed = false;
      }
    }
  }

  // 9. The kept columns: floor(P / Base^c) - floor(L / Base^c), P = Base^e +- delta.
  uint64_t carry[2];
  if (confirmed) confirmed = droppedcarry(x, ua, y, ub, static_cast<uint32_t>(h), carry);
  if (confirmed && int64_t(c) <= e) {
    const uint64_t length = static_cast<uint64_t>(e) + 1 - c; // positions e .. c
    limbvector kept(length);
    // P's limbs below position e: delta's, or those of (Base^e - 1) - (delta - 1).
    if (negative) {
      for (uint64_t i = width; i-- > width - reach;) {
        if (span[i] != 0) {
          --span[i];
          break;
        }
        span[i] = Base - 1;
      }
    }
    kept[0] = negative ? 0 : 1;
    for (uint64_t i = 1; i < length; ++i) {
      const uint64_t q = static_cast<uint64_t>(e) - i;
      const uint64_t l = q < reach ? delta[reach - 1 - q] : 0;
      kept[i] = negative ? Base - 1 - l : l;
    }
    // Less the two-limb carry.
    uint64_t borrow = 0;
    for (uint64_t k = 0; k < length && (k < 2 || borrow); ++k) {
      const uint64_t i = length - 1 - k;
      const uint64_t d = (k < 2 ? carry[1 - k] : 0) + borrow;
      borrow = kept[i] < d ? 1 : 0;
      kept[i] = borrow ? kept[i] + (Base - d) : kept[i] - d;
    }
    confirmed = borrow == 0;
    // h limbs, or h + 1 with a carry limb above (multiply's indicator).
    const auto first = std::find_if(kept.begin(), kept.end(), [](uint64_t l) { return l != 0; });
    const auto limbs = static_cast<uint64_t>(kept.end() - first);
    if (confirmed && (limbs == h || limbs == h + 1)) {
      const int32_t indicator = limbs == h + 1 ? 1 : 0;
      uint64_t* words = wordalloc(rsize);
      std::copy(first, first + rsize, words);
      result = new vrstruct(rsize, words, MEMORY, false, a->sign * b->sign,
                            int64_t{a->exp} + b->exp - 1 + indicator, p);
      result->changelocation(AUTOMATIC, rsize - trailingzeros(result, rsize));
    }
  }
  if (a != b) b->dropblock();
  a->dropblock();
  return result;
}

} // namespace vastreal_internal
