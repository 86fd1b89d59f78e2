// Sums of products by shared transforms, in memory. Per prime (in the order of convolution):
// each operand (a store, its limb count and its offset) is transformed from its words, as if
// placed at its offset in n zero words, into an n-word array the first time a term needs it,
// and given back after its last use (the batch's arrays are kept for the next pass and freed
// before the recombination); each sum's transform is accumulated term by term, in the array of
// its first term's left operand once that operand has no further use, and transformed back. The
// three residue vectors of a sum are then joined by recombine (recombinesigned when a term is
// subtracted).
//
// Folding: a term whose columns reach beyond the transform length n adds its columns n + u onto
// the columns u of the cyclic product. Those columns come only from the last L limbs of each
// operand (L = the columns beyond n), so the product of these tails gives them: they are taken
// off the columns u and put at the columns n + u, which the recombination may then read.
//
// Where AVX2 and FMA run and the columns fit, the passes are modulo the three primes of the
// double-precision transforms instead; each sum's three results then become its column values
// as words, the folds work on those exactly, and recombinewords carries them into limbs.
#include "convolution/productsum.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"
#include "convolution/productsumavx2.h"
#include "convolution/transform.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using uint128 = unsigned __int128;

// Passes in their order: the index into moduli and primitiveroots.
constexpr int PASSORDER[NMODULI] = {2, 1, 0};

struct operand {
  datastore* store;
  uint32_t count, offset;
  bool operator==(const operand&) const = default;
};

// The transform of one operand in the current pass, and how many term factors still need it.
struct transformed {
  operand source;
  uint32_t uses = 0;
  modint* words = nullptr;
};

// The arrays of one batch, all of the same capacity. Those no longer needed are kept for the
// next ones: every pass needs as many again, and the pages of a new array cost a fault each.
class arraypool {
public:
  explicit arraypool(uint64_t capacity) : capacity(static_cast<uint32_t>(capacity)) {}
  arraypool(const arraypool&) = delete;
  arraypool& operator=(const arraypool&) = delete;
  ~arraypool() { release(); }

  // An array of capacity words, contents undefined.
  modint* take() {
    if (spare.empty()) return wordalloc(capacity);
    modint* words = spare.back();
    spare.pop_back();
    return words;
  }
  // words (from take, or null) is no longer needed.
  void give(modint* words) {
    if (words) spare.push_back(words);
  }
  // Frees the arrays kept.
  void release() {
    for (modint* words : spare) wordfree(words);
    spare.clear();
  }

private:
  uint32_t capacity;
  std::vector<modint*> spare;
};

// The transform of the first count words of the store at offset in an array of the pool
// (capacity at least n), zeros around them up to n.
// doubleprime >= 0: modulo that prime of the double-precision transforms.
modint* operandtransform(const operand& x, uint64_t n, arraypool& pool, modint g, int doubleprime) {
  modint* words = pool.take();
  const uint64_t* limbs = x.store->fetchblock(0, x.count);
  if (doubleprime >= 0)
    doubleproducttransform(words, limbs, x.offset, x.count, doubleprime, n);
  else
    producttransform(words, limbs, x.offset, x.count, g, n);
  x.store->dropblock();
  return words;
}

// acc[i] = x[i] y[i], or acc[i] +- x[i] y[i] when accumulate is set; acc may be x or y.
void multiplyinto(modint* acc, const modint* x, const modint* y, uint64_t n, bool accumulate,
                  int32_t sign) {
  const int32_t mode = accumulate ? sign : 0;
  if (useavx2) {
    avx2multiplyinto(acc, x, y, n, mode);
    return;
  }
  withprimeform(modulus, [&](auto form) {
    if (mode == 0)
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.mul(x[i], y[i]);
    else if (mode > 0)
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.add(acc[i], form.mul(x[i], y[i]));
    else
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.sub(acc[i], form.mul(x[i], y[i]));
  });
}

// The smallest 2^k or 3 * 2^k not below n (n >= 1).
uint64_t lengthfor(uint64_t n) {
  uint64_t power = 1;
  while (power < n) power *= 2;
  return power >= 4 && power / 4 * 3 >= n ? power / 4 * 3 : power;
}

// Tails up to this length are multiplied directly, longer ones by transforms.
constexpr uint32_t DIRECTTAIL = 64;

// out[u] = column L - 1 + u of x y modulo the current modulus, u < L, for x and y of L limbs
// each (columns L - 1 .. 2L - 2, the upper half of the product's columns).
void tailproduct(const uint64_t* x, const uint64_t* y, uint32_t L, modint g, modint* out) {
  withprimeform(modulus, [&](auto form) {
    if (L <= DIRECTTAIL) {
      for (uint32_t u = 0; u < L; ++u) {
        modint sum = 0;
        for (uint32_t i = u; i < L; ++i) sum = form.add(sum, form.mul(x[i], y[L - 1 + u - i]));
        out[u] = sum;
      }
      return;
    }
    const uint64_t n = lengthfor(2 * L);
    modint* fx = wordalloc(static_cast<uint32_t>(n));
    modint* fy = wordalloc(static_cast<uint32_t>(n));
    producttransform(fx, x, 0, L, g, n);
    producttransform(fy, y, 0, L, g, n);
    multiplyinto(fx, fx, fy, n, false, 1);
    inverseproducttransform(fx, g, n);
    copywords(out, fx + L - 1, L);
    wordfree(fy);
    wordfree(fx);
  });
}

// f(x, y) with the last L limbs of the term's operands. (One block of a store at a time: a
// store that is both operands gives both tails from one block.)
template <class F> void withtails(const productterm& t, uint32_t L, F f) {
  const bool one = t.b == t.a;
  const uint64_t* both = one ? t.a->fetchblock(0, std::max(t.asize, t.bsize)) : nullptr;
  const uint64_t* x = one ? both + t.asize - L : t.a->fetchblock(t.asize - L, L);
  const uint64_t* y = one ? both + t.bsize - L : t.b->fetchblock(t.bsize - L, L);
  f(x, y);
  if (!one) t.b->dropblock();
  t.a->dropblock();
}

// Folds a term of the sum in r (n words, the cyclic product, then capacity - n zero words): its
// columns beyond n, from the product of the operands' tails, leave the columns u < L and go to
// the columns n + u where there is room.
void fold(const productterm& t, modint* r, uint64_t n, uint64_t capacity, modint g) {
  const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
  if (end <= n) return;
  const auto L = static_cast<uint32_t>(end - n);
  modint* tail = wordalloc(L);
  withtails(t, L, [&](const uint64_t* x, const uint64_t* y) { tailproduct(x, y, L, g, tail); });
  withprimeform(modulus, [&](auto form) {
    for (uint32_t u = 0; u < L; ++u) {
      const modint v = t.sign > 0 ? tail[u] : form.sub(0, tail[u]);
      r[u] = form.sub(r[u], v);
      if (n + u < capacity) r[n + u] = form.add(r[n + u], v);
    }
  });
  wordfree(tail);
}

// 192-bit words of a column: r[0][i] + r[1][i] 2^64 + r[2][i] 2^128, modulo 2^192.
void addcolumn(modint* const r[3], uint64_t i, const uint64_t v[3]) {
  const uint128 low =
      (static_cast<uint128>(r[1][i]) << 64 | r[0][i]) + (static_cast<uint128>(v[1]) << 64 | v[0]);
  const uint64_t carry = low < (static_cast<uint128>(v[1]) << 64 | v[0]);
  r[0][i] = static_cast<uint64_t>(low);
  r[1][i] = static_cast<uint64_t>(low >> 64);
  r[2][i] += v[2] + carry;
}

void subtractcolumn(modint* const r[3], uint64_t i, const uint64_t v[3]) {
  const uint128 a = static_cast<uint128>(r[1][i]) << 64 | r[0][i];
  const uint128 b = static_cast<uint128>(v[1]) << 64 | v[0];
  r[0][i] = static_cast<uint64_t>(a - b);
  r[1][i] = static_cast<uint64_t>((a - b) >> 64);
  r[2][i] -= v[2] + (a < b);
}

// The columns L - 1 + u (u < L) of x y, for x and y of L limbs each, as exact words (column u in
// out[0][u], out[1][u], out[2][u]): directly up to DIRECTTAIL limbs, else by the
// double-precision transforms (columns below L Base^2, well within their range).
void tailcolumns(const uint64_t* x, const uint64_t* y, uint32_t L, uint64_t* const out[3]) {
  if (L <= DIRECTTAIL) {
    for (uint32_t u = 0; u < L; ++u) {
      uint128 low = 0;
      uint64_t high = 0;
      for (uint32_t i = u; i < L; ++i) {
        const uint128 p = static_cast<uint128>(x[i]) * y[L - 1 + u - i];
        low += p;
        high += low < p;
      }
      out[0][u] = static_cast<uint64_t>(low);
      out[1][u] = static_cast<uint64_t>(low >> 64);
      out[2][u] = high;
    }
    return;
  }
  const uint64_t n = lengthfor(2 * L);
  modint* f[NDOUBLEPRIMES];
  modint* g = wordalloc(static_cast<uint32_t>(n));
  for (int k = 0; k < NDOUBLEPRIMES; ++k) {
    f[k] = wordalloc(static_cast<uint32_t>(n));
    doubleproducttransform(f[k], x, 0, L, k, n);
    doubleproducttransform(g, y, 0, L, k, n);
    doublemultiplyinto(f[k], f[k], g, n, k, 0);
    doubleinverseproducttransform(f[k], k, n);
  }
  doubletocolumns(f[0], f[1], f[2], n, n, false);
  for (int k = 0; k < NDOUBLEPRIMES; ++k) {
    copywords(out[k], f[k] + L - 1, L);
    wordfree(f[k]);
  }
  wordfree(g);
}

// fold for a sum in column words r (n columns of the cyclic product, then zeros up to
// capacity), exactly.
void foldwords(const productterm& t, modint* const r[3], uint64_t n, uint64_t capacity) {
  const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
  if (end <= n) return;
  const auto L = static_cast<uint32_t>(end - n);
  uint64_t* words = wordalloc(3 * L);
  uint64_t* const tail[3] = {words, words + L, words + 2 * L};
  withtails(t, L, [&](const uint64_t* x, const uint64_t* y) { tailcolumns(x, y, L, tail); });
  for (uint32_t u = 0; u < L; ++u) {
    const uint64_t v[3] = {tail[0][u], tail[1][u], tail[2][u]};
    if (t.sign > 0) {
      subtractcolumn(r, u, v);
      if (n + u < capacity) addcolumn(r, n + u, v);
    } else {
      addcolumn(r, u, v);
      if (n + u < capacity) subtractcolumn(r, n + u, v);
    }
  }
  wordfree(words);
}

class pass {
public:
  pass(const productterm* terms, uint32_t nterms, uint64_t n, arraypool& pool, modint g,
       int doubleprime)
      : n(n), pool(pool), g(g), doubleprime(doubleprime), table() {
    for (uint32_t i = 0; i < nterms; ++i)
      for (const operand& x : {operand{terms[i].a, terms[i].asize, terms[i].offset},
                               operand{terms[i].b, terms[i].bsize, 0}})
        entry(x).uses++;
  }
  pass(const pass&) = delete;
  pass& operator=(const pass&) = delete;
  ~pass() {
    for (transformed& t : table) pool.give(t.words);
  }

  // The transform of x, made on first use.
  modint* get(const operand& x) {
    transformed& t = entry(x);
    if (!t.words) t.words = operandtransform(x, n, pool, g, doubleprime);
    return t.words;
  }

  // The uses of x left, the current one included.
  uint32_t uses(const operand& x) { return entry(x).uses; }

  // One use of x is over; its array is freed after the last, unless keep is set (the caller
  // then owns it).
  void release(const operand& x, bool keep) {
    transformed& t = entry(x);
    if (--t.uses > 0) return;
    if (!keep) pool.give(t.words);
    t.words = nullptr;
  }

private:
  transformed& entry(const operand& x) {
    for (transformed& t : table)
      if (t.source == x) return t;
    table.push_back({x, 0, nullptr});
    return table.back();
  }

  uint64_t n;
  arraypool& pool;
  modint g;
  int doubleprime;
  std::vector<transformed> table;
};

// The transform of sum s in the current pass: its terms' products accumulated by multiply(acc,
// x, y, mode), mode 0 for the first term (acc = x y), else the term's sign (acc +-= x y). The
// first product goes into the array of an operand used for the last time, or into a new one.
template <class Multiply>
modint* accumulate(pass& p, const productterm* terms, const productsum& s, arraypool& pool,
                   Multiply multiply) {
  modint* acc = nullptr;
  for (uint32_t i = s.first; i < s.first + s.count; ++i) {
    const productterm& t = terms[i];
    const operand x{t.a, t.asize, t.offset}, y{t.b, t.bsize, 0};
    modint* fx = p.get(x);
    modint* fy = x == y ? fx : p.get(y);
    if (acc) {
      multiply(acc, fx, fy, t.sign);
      p.release(x, false);
      p.release(y, false);
      continue;
    }
    // (A square's operand counts twice.)
    const bool intox = x == y ? p.uses(x) == 2 : p.uses(x) == 1;
    const bool intoy = !intox && !(x == y) && p.uses(y) == 1;
    acc = intox ? fx : intoy ? fy : pool.take();
    multiply(acc, fx, fy, 0);
    p.release(x, intox);
    p.release(y, x == y ? intox : intoy);
  }
  return acc;
}

// Whether the batch goes to the double-precision transforms: AVX2 and FMA in use and every
// sum's columns (at most min(asize, bsize) products of two limbs per term, before the folds)
// within their primes.
bool doublebatch(const productterm* terms, const productsum* sums, uint32_t nsums, uint64_t n,
                 const std::vector<bool>& signedsum) {
  if (!useavx2 || !usedoubletransforms) return false;
  const long double limb = static_cast<long double>(Base - 1);
  for (uint32_t j = 0; j < nsums; ++j) {
    long double bound = 0;
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      bound += static_cast<long double>(std::min(terms[i].asize, terms[i].bsize)) * limb * limb;
    if (!doubletransformsfit(n, bound, signedsum[j])) return false;
  }
  return true;
}

} // namespace

void productsums(const productterm* terms, productsum* sums, uint32_t nsums, uint64_t n) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
  uint32_t nterms = 0;
  std::vector<bool> signedsum(nsums, false);
  uint64_t capacity = n;
  for (uint32_t j = 0; j < nsums; ++j) {
    capacity = std::max<uint64_t>(capacity, uint64_t{sums[j].resultsize} + 1);
    nterms = std::max(nterms, sums[j].first + sums[j].count);
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      if (terms[i].sign < 0) signedsum[j] = true;
  }

  // residues[j][index]: sum j modulo moduli[index].
  std::vector<std::unique_ptr<datastore>> residues(size_t{nsums} * NMODULI);
  arraypool pool(capacity);
  auto keep = [&](uint32_t j, int index, modint* acc) {
    residues[size_t{j} * NMODULI + index] =
        std::make_unique<datastore>(static_cast<uint32_t>(capacity), acc, MEMORY, false);
  };
  auto folded = [&](uint32_t j, int index, modint* acc) {
    usemodulus(moduli[index]);
    std::fill(acc + n, acc + capacity, 0);
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      fold(terms[i], acc, n, capacity, primitiveroots[index]);
  };
  const bool doubled = doublebatch(terms, sums, nsums, n, signedsum);
  if (doubled) {
    // Modulo the three primes of the double-precision transforms, then the column values as
    // words, folded and recombined as such.
    std::vector<modint*> acc(size_t{nsums} * NDOUBLEPRIMES);
    for (int k = 0; k < NDOUBLEPRIMES; ++k) {
      pass p(terms, nterms, n, pool, 0, k);
      for (uint32_t j = 0; j < nsums; ++j) {
        modint* r = accumulate(p, terms, sums[j], pool,
                               [&](modint* a, const modint* x, const modint* y, int32_t mode) {
                                 doublemultiplyinto(a, x, y, n, k, mode);
                               });
        doubleinverseproducttransform(r, k, n);
        acc[size_t{j} * NDOUBLEPRIMES + k] = r;
      }
    }
    for (uint32_t j = 0; j < nsums; ++j) {
      modint* const* r = &acc[size_t{j} * NDOUBLEPRIMES];
      doubletocolumns(r[0], r[1], r[2], n, n, signedsum[j]);
      for (int k = 0; k < NDOUBLEPRIMES; ++k) std::fill(r[k] + n, r[k] + capacity, 0);
      for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
        foldwords(terms[i], r, n, capacity);
      for (int k = 0; k < NDOUBLEPRIMES; ++k) keep(j, k, r[k]);
    }
  } else {
    for (int index : PASSORDER) {
      usemodulus(moduli[index]);
      const modint g = primitiveroots[index];
      pass p(terms, nterms, n, pool, g, -1);
      for (uint32_t j = 0; j < nsums; ++j) {
        modint* r = accumulate(p, terms, sums[j], pool,
                               [&](modint* a, const modint* x, const modint* y, int32_t mode) {
                                 multiplyinto(a, x, y, n, mode != 0, mode == 0 ? 1 : mode);
                               });
        inverseproducttransform(r, g, n);
        folded(j, index, r);
        keep(j, index, r);
      }
    }
  }
  pool.release();

  for (uint32_t j = 0; j < nsums; ++j) {
    std::unique_ptr<datastore>* r = &residues[size_t{j} * NMODULI];
    productsum& s = sums[j];
    if (doubled) {
      s.indicator = recombinewords(r[0].get(), r[1].get(), r[2].get(), s.resultsize, signedsum[j],
                                   s.negative);
    } else if (signedsum[j]) {
      s.indicator = recombinesigned(r[0].get(), r[1].get(), r[2].get(), s.resultsize, s.negative);
    } else {
      s.indicator = recombine(r[0].get(), r[1].get(), r[2].get(), s.resultsize);
      s.negative = false;
    }
    r[2].reset();
    r[1].reset();
    s.result = r[0].release();
  }
}

namespace {

// The next shorter transform length: 3 * 2^(k-1) below 2^(k+1)... (1 for 1 and 2).
uint64_t shorterlength(uint64_t n) {
  return (n & (n - 1)) == 0 ? n / 4 * 3 : n / 3 * 2;
}

// The cost of one transform of length n, in units of one butterfly on one word: n log2 n and a
// call's set-up (about 100). A length 3 * 2^k costs more per word than its neighbours 2^(k+1)
// and 2^(k+2): as measured with the present kernels, 0.96 times the time of 2^(k+2) at 192
// words, 0.86 at 384, 0.80 at 768, 0.77 at 1536, 0.71 to 0.75 up to 49152, 0.82 to 0.89 at
// 98304 and 196608 and 0.77 from there on (the factors below give those ratios to the
// neighbours, measured by bench/transformcost_bench).
double transformcost(uint64_t n) {
  const double words = static_cast<double>(n);
  double factor = 1;
  if ((n & (n - 1)) != 0)
    factor = n <= 192      ? 1.35
             : n <= 384    ? 1.2
             : n <= 768    ? 1.11
             : n <= 1536   ? 1.06
             : n <= 49152  ? 1
             : n <= 196608 ? 1.15
                           : 1.05;
  return words * std::log2(words) * factor + 100;
}

// The cost of a fold of L columns: a direct product of the tails' upper halves (about L^2 / 2
// multiply-adds, each about 1.5 units), or three transforms and a product.
double foldcost(uint64_t L) {
  if (L == 0) return 0;
  if (L <= DIRECTTAIL) return 0.75 * static_cast<double>(L * L);
  const uint64_t n = lengthfor(2 * L);
  return 3 * transformcost(n) + 2 * static_cast<double>(n);
}

} // namespace

uint64_t batchlength(const productterm* terms, uint32_t nterms, uint32_t nsums, double* cost) {
  std::vector<operand> distinct;
  uint64_t frame = 0;
  for (uint32_t i = 0; i < nterms; ++i) {
    const productterm& t = terms[i];
    for (const operand& x : {operand{t.a, t.asize, t.offset}, operand{t.b, t.bsize, 0}})
      if (std::find(distinct.begin(), distinct.end(), x) == distinct.end()) distinct.push_back(x);
    frame = std::max(frame, uint64_t{t.offset} + t.asize + t.bsize - 1);
  }
  const double transforms = static_cast<double>(distinct.size() + nsums);
  uint64_t best = lengthfor(frame + 1);
  double bestcost = transforms * transformcost(best);
  for (uint64_t n = shorterlength(best); n >= 16; n = shorterlength(n)) {
    double candidate = transforms * transformcost(n);
    bool foldable = true;
    for (uint32_t i = 0; i < nterms && foldable; ++i) {
      const productterm& t = terms[i];
      const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
      const uint64_t overflow = end > n ? end - n : 0;
      foldable = overflow < std::min(t.asize, t.bsize);
      candidate += foldcost(overflow);
    }
    if (!foldable) break;
    if (candidate < bestcost) {
      best = n;
      bestcost = candidate;
    }
  }
  if (cost) *cost = bestcost;
  return best;
}
