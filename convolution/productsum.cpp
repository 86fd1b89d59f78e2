// Sums of products by shared transforms, in memory, on one product engine (productengine.h),
// chosen once per batch. Per prime (in the engine's pass order): each operand (a store, its limb
// count and its offset) is transformed from its words, as if placed at its offset in n zero
// words, into an n-word array the first time a term needs it, and given back after its last use
// (the batch's arrays are kept for the next pass and freed before the carry); each sum's
// transform is accumulated term by term, in the array of its first term's left operand once
// that operand has no further use, and transformed back. The engine then turns each sum's pass
// results into its column form, the folds below correct it, and the engine carries it into
// limbs. An operand whose transforms a memo holds (productsum.h) is read from the memo's arrays,
// which no accumulation writes.
//
// Folding: a term whose columns reach beyond the transform length n adds its columns n + u onto
// the columns u of the cyclic product. Those columns come only from the last L limbs of each
// operand (L = the columns beyond n), so the product of these tails gives them: they are taken
// off the columns u and put at the columns n + u, which the carry may then read. On the 64-bit
// primes the folds work on each prime's residues; on the double-precision primes on the exact
// column words.
//
// Operands in scratch files, or arrays beyond Memorytreshold (double-precision primes only): the
// workspace is taken once and cut into as many arrays as a dry run of the passes makes, and the
// words the largest fold takes; the passes run one after another, an operand in a file is read
// straight into its array, and a fold reads its tails from the files. A single sum whose arrays
// do not all fit keeps one pass's arrays and the last pass's results, the earlier pass results
// waiting in scratch files until their sum's columns. The sums' limbs then go to stores of their own, so nothing the batch
// returns lies in the workspace. The transforms are those of the words either way: the columns,
// and so the limbs, are those of the batch in memory.
#include "convolution/productsum.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/parallelblocks.h"
#include "convolution/pointwise.h"
#include "convolution/productcheck.h"
#include "convolution/productengine.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vastreal_internal {

namespace {

using uint128 = unsigned __int128;

struct operand {
  datastore* store;
  uint32_t count, offset;
  bool operator==(const operand&) const = default;
};

// The words of the operand stores of a batch, each store fetched once for the whole batch (the
// passes, which may run at once, then only read them).
class operandviews {
public:
  operandviews(const productterm* terms, uint32_t nterms) {
    for (uint32_t i = 0; i < nterms; ++i) {
      add(terms[i].a, terms[i].asize);
      add(terms[i].b, terms[i].bsize);
    }
    for (view& v : views)
      if (v.store->location == MEMORY) v.words = v.store->fetchblock(0, v.count);
  }
  operandviews(const operandviews&) = delete;
  operandviews& operator=(const operandviews&) = delete;
  ~operandviews() {
    for (view& v : views)
      if (v.words) v.store->dropblock();
  }

  // The words of store (one of the batch's); null for a store in its scratch file.
  const uint64_t* words(const datastore* store) const {
    for (const view& v : views)
      if (v.store == store) return v.words;
    return nullptr;
  }

private:
  struct view {
    datastore* store;
    uint32_t count;
    const uint64_t* words;
  };
  void add(datastore* store, uint32_t count) {
    for (view& v : views)
      if (v.store == store) {
        v.count = std::max(v.count, count);
        return;
      }
    views.push_back({store, count, nullptr});
  }
  std::vector<view> views;
};

// The transform of one operand in the current pass, and how many term factors still need it.
struct transformed {
  operand source;
  uint32_t uses = 0;
  modint* words = nullptr;
  bool memoised = false; // words owned by the memo: read only, never given to the pool
};

// The arrays of one batch, all of the same capacity. Those no longer needed are kept for the
// next ones: every pass needs as many again, and the pages of a new array cost a fault each.
// A pool over a region (a batch on operands in scratch files) cuts its arrays from the region's
// pieces, and from the heap should they run out. A dry pool (capacity 0) hands out no words:
// it only counts the arrays a batch would make (batcharrays).
class arraypool {
public:
  explicit arraypool(uint64_t capacity, uint64_t* region = nullptr, uint32_t pieces = 0)
      : capacity(static_cast<uint32_t>(capacity)), region(region), pieces(pieces) {}
  arraypool(const arraypool&) = delete;
  arraypool& operator=(const arraypool&) = delete;
  ~arraypool() { release(); }

  // An array of capacity words, contents undefined.
  modint* take() {
    if (spare.empty()) {
      ++made;
      if (capacity == 0) return &dry;
      if (made <= pieces) return region + uint64_t{made - 1} * capacity;
      return region ? heapwords(capacity) : wordalloc(capacity);
    }
    modint* words = spare.back();
    spare.pop_back();
    return words;
  }
  // words (from take, or null) is no longer needed.
  void give(modint* words) {
    if (words) spare.push_back(words);
  }
  // Frees the arrays kept (not the region's pieces).
  void release() {
    for (modint* words : spare)
      if (capacity > 0 && !inregion(words)) wordfree(words);
    spare.clear();
  }
  bool inregion(const modint* words) const {
    return region && words >= region && words < region + uint64_t{pieces} * capacity;
  }
  // The arrays made so far.
  uint32_t arraysmade() const { return made; }

private:
  uint32_t capacity;
  uint64_t* region;
  uint32_t pieces;
  uint32_t made = 0;
  modint dry = 0;
  std::vector<modint*> spare;
};

// Stands in for an engine in a dry run of the passes: transforms nothing.
struct dryengine {};

// The transform of the first count words of the store at offset in an array of the pool
// (capacity at least n), zeros around them up to n, modulo the engine's prime.
template <class Engine>
modint* operandtransform(const Engine& engine, int prime, const operand& x, uint64_t n,
                         arraypool& pool, const operandviews& views) {
  modint* words = pool.take();
  if constexpr (!std::is_same_v<Engine, dryengine>) {
    if (const uint64_t* source = views.words(x.store)) {
      engine.forward(prime, words, source, x.offset, x.count, n);
    } else {
      // From the scratch file straight into the array, at its offset, and transformed there.
      std::fill(words, words + x.offset, 0);
      x.store->openfile().read(0, words + x.offset, x.count);
      x.store->closefile();
      std::fill(words + x.offset + x.count, words + n, 0);
      engine.forward(prime, words, words, 0, x.offset + x.count, n);
    }
  }
  return words;
}

// Tails up to this length are multiplied directly, longer ones by transforms.
constexpr uint32_t DIRECTTAIL = 64;

// out[u] = column L - 1 + u of x y modulo the 64-bit prime of pass prime, u < L, for x and y of
// L limbs each (columns L - 1 .. 2L - 2, the upper half of the product's columns).
void tailproduct(int prime, const uint64_t* x, const uint64_t* y, uint32_t L, modint* out) {
  const primeengine engine;
  withprimeform(moduli[prime], [&](auto form) {
    if (L <= DIRECTTAIL) {
      for (uint32_t u = 0; u < L; ++u) {
        modint sum = 0;
        for (uint32_t i = u; i < L; ++i) sum = form.add(sum, form.mul(x[i], y[L - 1 + u - i]));
        out[u] = sum;
      }
      return;
    }
    const uint64_t n = transformlength(2 * uint64_t{L});
    modint* fx = heapwords(static_cast<uint32_t>(n));
    modint* fy = heapwords(static_cast<uint32_t>(n));
    engine.forward(prime, fx, x, 0, L, n);
    engine.forward(prime, fy, y, 0, L, n);
    engine.multiply(prime, fx, fx, fy, n, 0);
    engine.inverse(prime, fx, n);
    copywords(out, fx + L - 1, L);
    wordfree(fy);
    wordfree(fx);
  });
}

// The words of one fold: cut in turn from a part of the workspace set aside for the folds
// (foldwords of them), or else from the heap, freed with the area.
class foldarea {
public:
  explicit foldarea(uint64_t* base) : base(base) {}
  foldarea(const foldarea&) = delete;
  foldarea& operator=(const foldarea&) = delete;
  ~foldarea() {
    for (uint64_t* words : heap) wordfree(words);
  }
  uint64_t* take(uint64_t n) {
    if (base) {
      uint64_t* words = base + used;
      used += n;
      return words;
    }
    heap.push_back(heapwords(static_cast<uint32_t>(n)));
    return heap.back();
  }

private:
  uint64_t* base;
  uint64_t used = 0;
  std::vector<uint64_t*> heap;
};

// f(x, y) with the last L limbs of the term's operands (read into area where in a file).
template <class F>
void withtails(const productterm& t, uint32_t L, const operandviews& views, foldarea& area,
               F f) {
  const uint64_t* tails[2];
  datastore* stores[2] = {t.a, t.b};
  const uint32_t sizes[2] = {t.asize, t.bsize};
  for (int k = 0; k < 2; ++k) {
    if (const uint64_t* words = views.words(stores[k])) {
      tails[k] = words + sizes[k] - L;
    } else {
      uint64_t* read = area.take(L);
      stores[k]->openfile().read(sizes[k] - L, read, L);
      stores[k]->closefile();
      tails[k] = read;
    }
  }
  f(tails[0], tails[1]);
}

// Folds a term of the sum in r (n words, the cyclic product modulo the 64-bit prime of pass
// prime, then capacity - n zero words): its columns beyond n, from the product of the operands'
// tails, leave the columns u < L and go to the columns n + u where there is room, or, for the
// check, to beyond[n + u - capacity] past it (beyond may be null).
void foldresidues(int prime, const productterm& t, modint* r, uint64_t n, uint64_t capacity,
                  modint* beyond, const operandviews& views) {
  const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
  if (end <= n) return;
  const auto L = static_cast<uint32_t>(end - n);
  modint* tail = heapwords(L);
  foldarea area(nullptr);
  withtails(t, L, views, area,
            [&](const uint64_t* x, const uint64_t* y) { tailproduct(prime, x, y, L, tail); });
  withprimeform(moduli[prime], [&](auto form) {
    for (uint32_t u = 0; u < L; ++u) {
      const modint v = t.sign > 0 ? tail[u] : form.sub(0, tail[u]);
      r[u] = form.sub(r[u], v);
      if (n + u < capacity) r[n + u] = form.add(r[n + u], v);
      else if (beyond)
        beyond[n + u - capacity] = form.add(beyond[n + u - capacity], v);
    }
  });
  wordfree(tail);
}

// The folds of a term on one pass's result: on the residues of each 64-bit prime; none for the
// double-precision primes, whose folds wait for the column words (foldcolumns).
void foldpass(const primeengine&, int prime, const productterm& t, modint* r, uint64_t n,
              uint64_t capacity, modint* const beyond[NMODULI], const operandviews& views) {
  foldresidues(prime, t, r, n, capacity, beyond ? beyond[prime] : nullptr, views);
}
template <int PRIMES>
void foldpass(const doubleprimeengine<PRIMES>&, int, const productterm&, modint*, uint64_t,
              uint64_t, modint* const*, const operandviews&) {}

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
void tailcolumns(const uint64_t* x, const uint64_t* y, uint32_t L, uint64_t* const out[3],
                 foldarea& area) {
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
  const doubleengine engine;
  const uint64_t n = transformlength(2 * uint64_t{L});
  modint* f[doubleengine::NPRIMES];
  modint* g = area.take(n);
  for (int k = 0; k < doubleengine::NPRIMES; ++k) {
    f[k] = area.take(n);
    engine.forward(k, f[k], x, 0, L, n);
    engine.forward(k, g, y, 0, L, n);
    engine.multiply(k, f[k], f[k], g, n, 0);
    engine.inverse(k, f[k], n);
  }
  engine.columns(f, n, n, false);
  for (int k = 0; k < doubleengine::NPRIMES; ++k) {
    copywords(out[k], f[k] + L - 1, L);
  }
}

// The folds of a term on a sum's column form: none for the 64-bit primes (done per pass); for
// the double-precision primes on the column words r (n columns of the cyclic product, then
// zeros up to capacity), exactly; the columns past capacity in beyond (if not null), as
// foldresidues does.
void foldcolumns(const primeengine&, const productterm&, modint* const*, uint64_t, uint64_t,
                 modint* const*, const operandviews&, uint64_t*) {}
template <int PRIMES>
void foldcolumns(const doubleprimeengine<PRIMES>&, const productterm& t, modint* const* r,
                 uint64_t n, uint64_t capacity, modint* const* beyond,
                 const operandviews& views, uint64_t* space) {
  const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
  if (end <= n) return;
  const auto L = static_cast<uint32_t>(end - n);
  foldarea area(space);
  uint64_t* words = area.take(3 * uint64_t{L});
  uint64_t* const tail[3] = {words, words + L, words + 2 * L};
  withtails(t, L, views, area,
            [&](const uint64_t* x, const uint64_t* y) { tailcolumns(x, y, L, tail, area); });
  for (uint32_t u = 0; u < L; ++u) {
    const uint64_t v[3] = {tail[0][u], tail[1][u], tail[2][u]};
    const bool within = n + u < capacity;
    modint* const* high = within ? r : beyond;
    const uint64_t at = within ? n + u : n + u - capacity;
    if (t.sign > 0) {
      subtractcolumn(r, u, v);
      if (high) addcolumn(high, at, v);
    } else {
      addcolumn(r, u, v);
      if (high) subtractcolumn(high, at, v);
    }
  }
}

// What a batch does with a memo (productsum.h): nothing (its operand is in no term), take the
// transforms from it, or make them and keep them in it.
enum class memouse { none, take, keep };

// The memo's engine number: 0 for the 64-bit primes, else the count of double-precision primes.
template <class Engine> constexpr int memoengine() {
  if constexpr (std::is_same_v<Engine, primeengine>) return 0;
  else return Engine::NPRIMES;
}

// How the batch of length n on Engine uses memo; a memo to be filled is set up for it here,
// before any pass runs.
template <class Engine>
memouse usememo(transformmemo* memo, const productterm* terms, uint32_t nterms, uint64_t n) {
  if (!memo) return memouse::none;
  const operand m = {memo->store, memo->count, 0};
  bool present = false;
  for (uint32_t i = 0; i < nterms; ++i)
    present = present || operand{terms[i].a, terms[i].asize, terms[i].offset} == m ||
              operand{terms[i].b, terms[i].bsize, 0} == m;
  if (!present) return memouse::none;
  if (memo->madestore == memo->store && memo->madecount == memo->count &&
      memo->engine == memoengine<Engine>() && memo->n == n)
    return memouse::take;
  if (!memo->fill) return memouse::none;
  memo->clear();
  memo->madestore = memo->store;
  memo->madecount = memo->count;
  memo->engine = memoengine<Engine>();
  memo->n = n;
  return memouse::keep;
}

template <class Engine> class pass {
public:
  pass(const Engine& engine, int prime, const productterm* terms, uint32_t nterms, uint64_t n,
       arraypool& pool, const operandviews& views, transformmemo* memo, memouse use)
      : engine(engine), prime(prime), n(n), pool(pool), views(views), memo(memo), use(use),
        table() {
    for (uint32_t i = 0; i < nterms; ++i)
      for (const operand& x : {operand{terms[i].a, terms[i].asize, terms[i].offset},
                               operand{terms[i].b, terms[i].bsize, 0}})
        entry(x).uses++;
  }
  pass(const pass&) = delete;
  pass& operator=(const pass&) = delete;
  ~pass() {
    for (transformed& t : table)
      if (!t.memoised) pool.give(t.words);
  }

  // The transform of x, made on first use.
  modint* get(const operand& x) {
    transformed& t = entry(x);
    if (t.words) return t.words;
    if (use == memouse::none || !(x == operand{memo->store, memo->count, 0})) {
      t.words = operandtransform(engine, prime, x, n, pool, views);
      return t.words;
    }
    // Taken in place, or made in an array of the pool that the memo then owns.
    if (use == memouse::keep) memo->words[prime] = operandtransform(engine, prime, x, n, pool, views);
    t.words = memo->words[prime];
    t.memoised = true;
    return t.words;
  }

  // The uses of x left, the current one included.
  uint32_t uses(const operand& x) { return entry(x).uses; }

  // Whether x's transform is the memo's (never written, so never an accumulator).
  bool memoised(const operand& x) { return entry(x).memoised; }

  // One use of x is over; its array is freed after the last, unless keep is set (the caller
  // then owns it) or the memo owns it.
  void release(const operand& x, bool keep) {
    transformed& t = entry(x);
    if (--t.uses > 0) return;
    if (!keep && !t.memoised) pool.give(t.words);
    t.words = nullptr;
  }

private:
  transformed& entry(const operand& x) {
    for (transformed& t : table)
      if (t.source == x) return t;
    table.push_back({x, 0, nullptr});
    return table.back();
  }

  const Engine& engine;
  int prime;
  uint64_t n;
  arraypool& pool;
  const operandviews& views;
  transformmemo* memo;
  memouse use;
  std::vector<transformed> table;
};

// The transform of sum s in the current pass: its terms' products accumulated by multiply(acc,
// x, y, mode), mode 0 for the first term (acc = x y), else the term's sign (acc +-= x y). The
// first product goes into the array of an operand used for the last time, or into a new one.
template <class Engine, class Multiply>
modint* accumulate(pass<Engine>& p, const productterm* terms, const productsum& s, arraypool& pool,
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
    const bool intox = !p.memoised(x) && (x == y ? p.uses(x) == 2 : p.uses(x) == 1);
    const bool intoy = !intox && !(x == y) && !p.memoised(y) && p.uses(y) == 1;
    acc = intox ? fx : intoy ? fy : pool.take();
    multiply(acc, fx, fy, 0);
    p.release(x, intox);
    p.release(y, x == y ? intox : intoy);
  }
  return acc;
}

// Transform lengths up to this many words have their passes formed at once where threads are
// free: the passes need their arrays at the same time, where one after another they share them
// (for one product about 1.5 times the arrays). Longer ones take the threads
// inside each pass (the rows and columns of the transforms, the pointwise products).
constexpr uint64_t PRIMESATONCE = uint64_t{1} << 21;
// Shorter transforms are not worth a task each.
constexpr uint64_t PRIMESATONCEMIN = 4096;

// Whether the passes of a batch of length n run at once.
bool primesatonce(uint64_t n) {
  return poolhasthreads() && n >= PRIMESATONCEMIN && n <= PRIMESATONCE;
}

// The words the largest fold of a batch of length n on the double-precision primes takes
// (foldcolumns): its three column words and both tails, and the transforms of its tails.
uint64_t foldwords(const productterm* terms, uint32_t nterms, uint64_t n) {
  uint64_t most = 0;
  for (uint32_t i = 0; i < nterms; ++i) {
    const uint64_t end = uint64_t{terms[i].offset} + terms[i].asize + terms[i].bsize - 1;
    if (end <= n) continue;
    const uint64_t L = end - n;
    const uint64_t transforms =
        L <= DIRECTTAIL ? 0 : (doubleengine::NPRIMES + 1) * transformlength(2 * L);
    most = std::max(most, 5 * L + transforms);
  }
  return most;
}

// The arrays of capacity words a batch of P passes makes: the passes run dry (no words), each
// sum's array held to the end as the pass results are.
uint32_t batcharrays(const productterm* terms, const productsum* sums, uint32_t nsums,
                     uint32_t nterms, int P, const operandviews& views) {
  arraypool pool(0);
  std::vector<modint*> results;
  const dryengine engine;
  for (int prime = 0; prime < P; ++prime) {
    pass<dryengine> p(engine, prime, terms, nterms, 0, pool, views, nullptr, memouse::none);
    for (uint32_t j = 0; j < nsums; ++j)
      results.push_back(accumulate(p, terms, sums[j], pool,
                                   [](modint*, const modint*, const modint*, int32_t) {}));
  }
  return pool.arraysmade();
}

// The pieces of capacity words a batch of P passes takes in the workspace beside folds words,
// 0 where they do not fit: every array its passes make, or else the arrays of one pass, and
// room for the last pass's results and one sum's P pass results, those of all passes but the
// last waiting in scratch files (spill) until their sum's turn.
uint32_t residentpieces(const productterm* terms, const productsum* sums, uint32_t nsums,
                        uint32_t nterms, int P, const operandviews& views, uint64_t capacity,
                        uint64_t folds, bool& spill) {
  const auto fits = [&](uint64_t pieces) { return pieces * capacity + folds <= Maxblocksize; };
  spill = false;
  const uint32_t all = batcharrays(terms, sums, nsums, nterms, P, views);
  if (fits(all)) return all;
  const uint32_t least = std::max<uint32_t>(batcharrays(terms, sums, nsums, nterms, 1, views),
                                            nsums + static_cast<uint32_t>(P) - 1);
  spill = true;
  return fits(least) ? least : 0;
}

// Whether an operand of the batch lies in its scratch file.
bool anyondisk(const productterm* terms, uint32_t nterms) {
  for (uint32_t i = 0; i < nterms; ++i)
    if (terms[i].a->location == DISK || terms[i].b->location == DISK) return true;
  return false;
}

// The batch on one engine: per pass every sum accumulated, transformed back and folded where
// the engine folds per pass; then per sum the column form and the folds on it; then the carry.
// With operands in scratch files (resident) the arrays are pieces of the workspace, taken once,
// the passes run one after another, and each sum's limbs go to a store of their own.
template <class Engine>
void productsumsby(const Engine& engine, const productterm* terms, productsum* sums, uint32_t nsums,
                   uint32_t nterms, uint64_t n, uint64_t capacity,
                   const std::vector<bool>& signedsum, const std::optional<checkcontext>& check,
                   const std::vector<uint64_t>& columns, std::vector<lowcolumns>& low,
                   transformmemo* memo, bool resident) {
  // results[j][prime]: the array of sum j in pass prime, then the store that owns it.
  std::vector<modint*> results(size_t{nsums} * Engine::NPRIMES);
  std::vector<std::unique_ptr<datastore>> stores(size_t{nsums} * Engine::NPRIMES);
  const operandviews views(terms, nterms);
  const uint64_t folds = resident ? foldwords(terms, nterms, n) : 0;
  bool spill = false;
  const uint32_t pieces = resident ? residentpieces(terms, sums, nsums, nterms, Engine::NPRIMES,
                                                    views, capacity, folds, spill)
                                   : 0;
  // Pass results that wait in scratch files (spill: all passes' but the last).
  std::vector<std::unique_ptr<datastore>> waiting(size_t{nsums} * Engine::NPRIMES);
  uint64_t* region =
      resident ? wordalloc(static_cast<uint32_t>(pieces * capacity + folds)) : nullptr;
  uint64_t* foldspace = resident ? region + pieces * capacity : nullptr;
  arraypool pool(capacity, region, pieces);
  const memouse use = usememo<Engine>(memo, terms, nterms, n);
  // For the check, the columns of a folded sum past capacity, per sum and prime.
  std::vector<std::vector<modint>> beyond(size_t{nsums} * Engine::NPRIMES);
  std::vector<modint*> beyondwords(beyond.size(), nullptr);
  for (uint32_t j = 0; j < nsums; ++j)
    for (int k = 0; check && columns[j] > capacity && k < Engine::NPRIMES; ++k) {
      beyond[size_t{j} * Engine::NPRIMES + k].assign(columns[j] - capacity, 0);
      beyondwords[size_t{j} * Engine::NPRIMES + k] = beyond[size_t{j} * Engine::NPRIMES + k].data();
    }
  const auto beyondof = [&](uint32_t j) {
    modint* const* words = &beyondwords[size_t{j} * Engine::NPRIMES];
    return words[0] ? words : nullptr;
  };
  // One pass: its sums accumulated from the operands' transforms, back and folded.
  const auto runpass = [&](int prime, arraypool& arrays) {
    engine.beginpass(prime);
    pass<Engine> p(engine, prime, terms, nterms, n, arrays, views, memo, use);
    for (uint32_t j = 0; j < nsums; ++j) {
      modint* r = accumulate(p, terms, sums[j], arrays,
                             [&](modint* a, const modint* x, const modint* y, int32_t mode) {
                               pointwise(engine, prime, a, x, y, n, mode);
                               injectproductfault(a, n);
                             });
      engine.inverse(prime, r, n);
      std::fill(r + n, r + capacity, 0);
      for (uint32_t i = sums[j].first; !sums[j].cyclic && i < sums[j].first + sums[j].count; ++i)
        foldpass(engine, prime, terms[i], r, n, capacity, beyondof(j), views);
      if (spill && prime != Engine::PASSORDER[Engine::NPRIMES - 1]) {
        auto& file = waiting[size_t{j} * Engine::NPRIMES + prime];
        file = std::make_unique<datastore>(static_cast<uint32_t>(n), nullptr, DISK, false);
        file->openfile().write(0, r, n);
        file->closefile();
        arrays.give(r);
        r = nullptr;
      }
      results[size_t{j} * Engine::NPRIMES + prime] = r;
    }
  };
  if (!resident && primesatonce(n)) {
    // Each pass with arrays of its own, given back when it ends.
    parallelfor(Engine::NPRIMES, [&](uint32_t k) {
      arraypool arrays(capacity);
      runpass(Engine::PASSORDER[k], arrays);
    });
  } else {
    for (int prime : Engine::PASSORDER) runpass(prime, pool);
  }
  // Sum j's pass results back from their files (spill) into arrays of the pool, zeros past n
  // as the passes left them.
  const auto restore = [&](uint32_t j) {
    for (int k = 0; k < Engine::NPRIMES; ++k) {
      const size_t at = size_t{j} * Engine::NPRIMES + k;
      if (!waiting[at]) continue;
      modint* r = pool.take();
      waiting[at]->openfile().read(0, r, n);
      waiting[at]->closefile();
      std::fill(r + n, r + capacity, 0);
      waiting[at].reset();
      results[at] = r;
    }
  };
  // Sum j's column form, its folds and the check's columns below the cut; then the stores over
  // its arrays.
  const auto columnsof = [&](uint32_t j) {
    modint* const* r = &results[size_t{j} * Engine::NPRIMES];
    engine.columns(r, n, n, signedsum[j]);
    for (uint32_t i = sums[j].first; !sums[j].cyclic && i < sums[j].first + sums[j].count; ++i)
      foldcolumns(engine, terms[i], r, n, capacity, beyondof(j), views, foldspace);
    // A cut sum's columns below the cut (those past capacity from beyond), read before the carry
    // writes over r[0].
    const uint32_t R = sums[j].resultsize;
    if (check && R <= columns[j]) {
      constexpr bool residues = std::is_same_v<Engine, primeengine>;
      const uint64_t formed = std::min(columns[j], capacity);
      low[j].residue = columnresidue(*check, 0, r[0] + R, r[1] + R, r[2] + R, formed - R, residues,
                                     signedsum[j]);
      if (modint* const* b = beyondof(j))
        low[j].residue = columnresidue(*check, low[j].residue, b[0], b[1], b[2],
                                       columns[j] - capacity, residues, signedsum[j]);
      low[j].lastcolumn =
          columnmodbase(r[0][R - 1], r[1][R - 1], r[2][R - 1], residues, signedsum[j]);
    }
    for (int k = 0; k < Engine::NPRIMES; ++k)
      stores[size_t{j} * Engine::NPRIMES + k] =
          pool.inregion(r[k])
              ? std::make_unique<datastore>(
                    datastore::borrow(r[k], static_cast<uint32_t>(capacity)))
              : std::make_unique<datastore>(static_cast<uint32_t>(capacity), r[k], MEMORY, false);
  };
  // Sum j carried into its limbs; the workspace's arrays go back to the pool.
  const auto carryof = [&](uint32_t j) {
    std::unique_ptr<datastore>* r = &stores[size_t{j} * Engine::NPRIMES];
    productsum& s = sums[j];
    for (int k = 3; k < Engine::NPRIMES; ++k) r[k].reset();
    passresults carried = {std::move(r[0]), std::move(r[1]), std::move(r[2])};
    s.indicator = engine.carry(carried, s.resultsize, signedsum[j], s.negative);
    carried[2].reset();
    carried[1].reset();
    if (carried[0]->borrowed) {
      // The limbs and the room for the first one's carry, out of the workspace.
      const uint32_t words = s.resultsize + 1;
      s.result = new datastore(words, nullptr, AUTOMATIC, false);
      if (s.result->location == DISK) {
        s.result->openfile().write(0, carried[0]->data, words);
        s.result->closefile();
      } else {
        copywords(s.result->data, carried[0]->data, words);
      }
      carried[0].reset();
    } else {
      s.result = carried[0].release();
    }
    for (int k = 0; k < Engine::NPRIMES; ++k) {
      modint* words = results[size_t{j} * Engine::NPRIMES + k];
      if (pool.inregion(words)) pool.give(words);
    }
  };
  if (spill) {
    // One sum at a time: its pass results need the arrays the sum before gave back.
    for (uint32_t j = 0; j < nsums; ++j) {
      restore(j);
      columnsof(j);
      carryof(j);
    }
  } else {
    for (uint32_t j = 0; j < nsums; ++j) columnsof(j);
    pool.release();
    for (uint32_t j = 0; j < nsums; ++j) carryof(j);
  }
  wordfree(region);
}

// The bound of the columns of terms first .. first + count - 1 in magnitude: each column, before
// the folds, is at most min(asize, bsize) products of two limbs per term. The added terms' bounds
// sum to P, the subtracted ones' to N, so a column lies in [-N, P]: max(P, N) bounds it.
long double sumbound(const productterm* terms, uint32_t first, uint32_t count) {
  long double added = 0, subtracted = 0;
  for (uint32_t i = first; i < first + count; ++i)
    (terms[i].sign < 0 ? subtracted : added) += columnbound(terms[i].asize, terms[i].bsize);
  return std::max(added, subtracted);
}

// Whether the engine serves every sum of the batch.
template <class Engine>
bool servesbatch(const productterm* terms, const productsum* sums, uint32_t nsums, uint64_t n,
                 const std::vector<bool>& signedsum) {
  for (uint32_t j = 0; j < nsums; ++j)
    if (!Engine::serves(n, sumbound(terms, sums[j].first, sums[j].count), signedsum[j]))
      return false;
  return true;
}

} // namespace

static_assert(MAXPASSES <= transformmemo::MAXPRIMES);

void transformmemo::clear() {
  for (uint64_t*& w : words) {
    wordfree(w);
    w = nullptr;
  }
  madestore = nullptr;
  madecount = 0;
  engine = -1;
  n = 0;
}

bool productsumsfit(const productterm* terms, const productsum* sums, uint32_t nsums,
                    uint64_t n) {
  uint32_t nterms = 0;
  uint64_t capacity = n;
  std::vector<bool> signedsum(nsums, false);
  for (uint32_t j = 0; j < nsums; ++j) {
    capacity = std::max<uint64_t>(capacity, uint64_t{sums[j].resultsize} + 1);
    nterms = std::max(nterms, sums[j].first + sums[j].count);
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      if (terms[i].sign < 0) signedsum[j] = true;
  }
  if (n > MAXTRANSFORMLENGTH || capacity > Maxblocksize) return false;
  int P = 0;
  if (servesbatch<doubleengine>(terms, sums, nsums, n, signedsum)) P = doubleengine::NPRIMES;
  else if (servesbatch<widedoubleengine>(terms, sums, nsums, n, signedsum))
    P = widedoubleengine::NPRIMES;
  else
    return false;
  const operandviews views(terms, nterms);
  bool spill;
  return residentpieces(terms, sums, nsums, nterms, P, views, capacity,
                        foldwords(terms, nterms, n), spill) > 0;
}

void productsums(const productterm* terms, productsum* sums, uint32_t nsums, uint64_t n,
                 transformmemo* memo) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
  uint32_t nterms = 0;
  std::vector<bool> signedsum(nsums, false);
  uint64_t capacity = n;
  for (uint32_t j = 0; j < nsums; ++j) {
    if (sums[j].cyclic) {
      vrassert(sums[j].resultsize == n, SOURCE_CONVOLUT, "cyclic resultsize == n");
      for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
        vrassert(terms[i].offset == 0 && terms[i].asize <= n && terms[i].bsize <= n,
                 SOURCE_CONVOLUT, "cyclic operands fit n");
    }
    capacity = std::max<uint64_t>(capacity, uint64_t{sums[j].resultsize} + 1);
    nterms = std::max(nterms, sums[j].first + sums[j].count);
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      if (terms[i].sign < 0) signedsum[j] = true;
  }

  // Each sum's residue from its operands'. A sum cut below its last column is checked with the
  // columns below the cut; those of a folded sum past the batch's capacity come from its folds.
  const std::optional<checkcontext> check = productchecks();
  std::vector<uint64_t> columns(nsums), expected(nsums);
  std::vector<lowcolumns> low(nsums);
  // The residue of each distinct operand once (the terms of a batch share operands).
  std::vector<std::pair<operand, uint64_t>> residues;
  const auto residueof = [&](datastore* store, uint32_t count) {
    const operand x = {store, count, 0};
    for (const auto& [y, r] : residues)
      if (y == x) return r;
    residues.emplace_back(x, storeresidue(*check, store, count));
    return residues.back().second;
  };
  if (check)
    for (uint32_t j = 0; j < nsums; ++j) {
      if (sums[j].cyclic) continue; // no columns: neither checked nor given low columns
      for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
        columns[j] =
            std::max(columns[j], uint64_t{terms[i].offset} + terms[i].asize + terms[i].bsize - 1);
      uint64_t sum = 0;
      for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i) {
        const productterm& t = terms[i];
        const uint64_t x = residueof(t.a, t.asize);
        const uint64_t y = residueof(t.b, t.bsize);
        const uint64_t below = columns[j] - (uint64_t{t.offset} + t.asize + t.bsize - 1);
        const uint64_t term =
            checkmul(*check, checkmul(*check, x, y), checkpow(*check, check->base, below));
        sum = t.sign < 0 ? (sum >= term ? sum - term : sum + check->m - term)
                         : (sum + term >= check->m ? sum + term - check->m : sum + term);
      }
      expected[j] = sum;
    }

  const bool resident =
      anyondisk(terms, nterms) || capacity > std::min(Memorytreshold, Maxblocksize);
  if (resident)
    vrassert(productsumsfit(terms, sums, nsums, n), SOURCE_CONVOLUT,
             "productsumsfit(terms, sums, nsums, n)");
  if (servesbatch<doubleengine>(terms, sums, nsums, n, signedsum))
    productsumsby(doubleengine{}, terms, sums, nsums, nterms, n, capacity, signedsum, check,
                  columns, low, resident ? nullptr : memo, resident);
  else if (servesbatch<widedoubleengine>(terms, sums, nsums, n, signedsum))
    productsumsby(widedoubleengine{}, terms, sums, nsums, nterms, n, capacity, signedsum, check,
                  columns, low, resident ? nullptr : memo, resident);
  else
    productsumsby(primeengine{}, terms, sums, nsums, nterms, n, capacity, signedsum, check, columns,
                  low, memo, false);

  for (uint32_t j = 0; j < nsums; ++j)
    if (check && !sums[j].cyclic)
      checkproduct(*check, expected[j], columns[j], sums[j].result, sums[j].resultsize,
                   sums[j].indicator, sums[j].negative, &low[j]);
}

namespace {

// The cost of a fold of L columns: a direct product of the tails' upper halves (about L^2 / 2
// multiply-adds, each about 1.5 units), or three transforms and a product.
template <class Engine> double foldcost(uint64_t L) {
  if (L == 0) return 0;
  if (L <= DIRECTTAIL) return 0.75 * static_cast<double>(L * L);
  const uint64_t n = transformlength(2 * L);
  return 3 * Engine::transformcost(n) + 2 * static_cast<double>(n);
}

// The cost of the batch at length n with the memo's operand's transforms given (memo null: none
// given); -1 where a term cannot be folded into n.
template <class Engine>
double costat(const productterm* terms, uint32_t nterms, uint32_t nsums, uint64_t n,
              const operand* given) {
  std::vector<operand> distinct;
  double folds = 0;
  for (uint32_t i = 0; i < nterms; ++i) {
    const productterm& t = terms[i];
    for (const operand& x : {operand{t.a, t.asize, t.offset}, operand{t.b, t.bsize, 0}})
      if (!(given && x == *given) && std::find(distinct.begin(), distinct.end(), x) == distinct.end())
        distinct.push_back(x);
    const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
    const uint64_t overflow = end > n ? end - n : 0;
    if (overflow >= std::min(t.asize, t.bsize)) return -1;
    folds += foldcost<Engine>(overflow);
  }
  return static_cast<double>(distinct.size() + nsums) * Engine::transformcost(n) + folds;
}

template <class Engine>
uint64_t batchlengthby(const productterm* terms, uint32_t nterms, uint32_t nsums, double* cost) {
  std::vector<operand> distinct;
  uint64_t frame = 0;
  for (uint32_t i = 0; i < nterms; ++i) {
    const productterm& t = terms[i];
    for (const operand& x : {operand{t.a, t.asize, t.offset}, operand{t.b, t.bsize, 0}})
      if (std::find(distinct.begin(), distinct.end(), x) == distinct.end()) distinct.push_back(x);
    frame = std::max(frame, uint64_t{t.offset} + t.asize + t.bsize - 1);
  }
  const double transforms = static_cast<double>(distinct.size() + nsums);
  uint64_t best = transformlength(frame + 1);
  double bestcost = transforms * Engine::transformcost(best);
  for (uint64_t n = shortertransformlength(best); n >= 16; n = shortertransformlength(n)) {
    double candidate = transforms * Engine::transformcost(n);
    bool foldable = true;
    for (uint32_t i = 0; i < nterms && foldable; ++i) {
      const productterm& t = terms[i];
      const uint64_t end = uint64_t{t.offset} + t.asize + t.bsize - 1;
      const uint64_t overflow = end > n ? end - n : 0;
      foldable = overflow < std::min(t.asize, t.bsize);
      candidate += foldcost<Engine>(overflow);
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

} // namespace

// The cost model of the engine that serves the batch at its full length (the columns of all
// its terms together bound every sum's).
uint64_t batchlength(const productterm* terms, uint32_t nterms, uint32_t nsums, double* cost) {
  uint64_t frame = 0;
  bool anysigned = false;
  for (uint32_t i = 0; i < nterms; ++i) {
    frame = std::max(frame, uint64_t{terms[i].offset} + terms[i].asize + terms[i].bsize - 1);
    anysigned = anysigned || terms[i].sign < 0;
  }
  const long double bound = sumbound(terms, 0, nterms);
  return withengine(transformlength(frame + 1), bound, anysigned, [&](const auto& engine) {
    return batchlengthby<std::decay_t<decltype(engine)>>(terms, nterms, nsums, cost);
  });
}

uint64_t batchlength(const productterm* terms, uint32_t nterms, uint32_t nsums,
                     const transformmemo* memo) {
  double cost = 0;
  const uint64_t best = batchlength(terms, nterms, nsums, &cost);
  if (!memo || memo->engine < 0 || memo->n == best || memo->madestore != memo->store ||
      memo->madecount != memo->count)
    return best;
  const operand given = {memo->store, memo->count, 0};
  bool present = false, anysigned = false;
  for (uint32_t i = 0; i < nterms; ++i) {
    present = present || operand{terms[i].a, terms[i].asize, terms[i].offset} == given ||
              operand{terms[i].b, terms[i].bsize, 0} == given;
    anysigned = anysigned || terms[i].sign < 0;
  }
  if (!present) return best;
  // The memo serves only where productsums takes the engine that made it.
  const uint64_t n = memo->n;
  return withengine(n, sumbound(terms, 0, nterms), anysigned, [&](const auto& engine) {
    using Engine = std::decay_t<decltype(engine)>;
    if (memoengine<Engine>() != memo->engine) return best;
    const double there = costat<Engine>(terms, nterms, nsums, n, &given);
    return there >= 0 && there < cost ? n : best;
  });
}

} // namespace vastreal_internal
