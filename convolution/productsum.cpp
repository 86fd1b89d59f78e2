// Sums of products by shared transforms, in memory. Per prime (in the order of convolution):
// each operand (a store, its limb count and its offset) is copied into an n-word array at its
// offset and transformed the first time a term needs it, and freed after its last use; each
// sum's transform is accumulated term by term, in the array of its first term's left operand
// once that operand has no further use, and transformed back. The three residue vectors of a
// sum are then joined by recombine (recombinesigned when a term is subtracted).
#include "convolution/productsum.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/convolution.h"
#include "convolution/modint.h"
#include "convolution/transform.h"
#include "storage/workspace.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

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

// The first count words of the store at offset in a new n-word array, zeros around them.
modint* operandcopy(const operand& x, uint64_t n) {
  modint* words = wordalloc(static_cast<uint32_t>(n));
  std::fill(words, words + x.offset, 0);
  const uint64_t* limbs = x.store->fetchblock(0, x.count);
  copywords(words + x.offset, limbs, x.count);
  x.store->dropblock();
  std::fill(words + x.offset + x.count, words + n, 0);
  return words;
}

// acc[i] = x[i] y[i], or acc[i] +- x[i] y[i] when accumulate is set; acc may be x or y.
void multiplyinto(modint* acc, const modint* x, const modint* y, uint64_t n, bool accumulate,
                  int32_t sign) {
  withprimeform(modulus, [&](auto form) {
    if (!accumulate)
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.mul(x[i], y[i]);
    else if (sign > 0)
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.add(acc[i], form.mul(x[i], y[i]));
    else
      for (uint64_t i = 0; i < n; ++i) acc[i] = form.sub(acc[i], form.mul(x[i], y[i]));
  });
}

class pass {
public:
  pass(const productterm* terms, uint32_t nterms, uint64_t n, modint g) : n(n), g(g), table() {
    for (uint32_t i = 0; i < nterms; ++i)
      for (const operand& x : {operand{terms[i].a, terms[i].asize, terms[i].offset},
                               operand{terms[i].b, terms[i].bsize, 0}})
        entry(x).uses++;
  }
  pass(const pass&) = delete;
  pass& operator=(const pass&) = delete;
  ~pass() {
    for (transformed& t : table) wordfree(t.words);
  }

  // The transform of x, made on first use.
  modint* get(const operand& x) {
    transformed& t = entry(x);
    if (!t.words) {
      t.words = operandcopy(x, n);
      transform(t.words, g, 1, n);
    }
    return t.words;
  }

  // The uses of x left, the current one included.
  uint32_t uses(const operand& x) { return entry(x).uses; }

  // One use of x is over; its array is freed after the last, unless keep is set (the caller
  // then owns it).
  void release(const operand& x, bool keep) {
    transformed& t = entry(x);
    if (--t.uses > 0) return;
    if (!keep) wordfree(t.words);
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
  modint g;
  std::vector<transformed> table;
};

} // namespace

void productsums(const productterm* terms, productsum* sums, uint32_t nsums, uint64_t n) {
  vrassert(n <= MAXTRANSFORMLENGTH, SOURCE_CONVOLUT, "n <= MAXTRANSFORMLENGTH");
  uint32_t nterms = 0;
  std::vector<bool> signedsum(nsums, false);
  for (uint32_t j = 0; j < nsums; ++j) {
    nterms = std::max(nterms, sums[j].first + sums[j].count);
    for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i)
      if (terms[i].sign < 0) signedsum[j] = true;
  }

  // residues[j][index]: sum j modulo moduli[index].
  std::vector<std::unique_ptr<datastore>> residues(size_t{nsums} * NMODULI);
  for (int index : PASSORDER) {
    usemodulus(moduli[index]);
    pass p(terms, nterms, n, primitiveroots[index]);
    for (uint32_t j = 0; j < nsums; ++j) {
      modint* acc = nullptr;
      for (uint32_t i = sums[j].first; i < sums[j].first + sums[j].count; ++i) {
        const productterm& t = terms[i];
        const operand x{t.a, t.asize, t.offset}, y{t.b, t.bsize, 0};
        modint* fx = p.get(x);
        modint* fy = x == y ? fx : p.get(y);
        if (acc) {
          multiplyinto(acc, fx, fy, n, true, t.sign);
          p.release(x, false);
          p.release(y, false);
          continue;
        }
        // The first term: its product goes into the array of an operand used for the last time,
        // or into a new one.
        // (A square's operand counts twice.)
        const bool intox = x == y ? p.uses(x) == 2 : p.uses(x) == 1;
        const bool intoy = !intox && !(x == y) && p.uses(y) == 1;
        acc = intox ? fx : intoy ? fy : wordalloc(static_cast<uint32_t>(n));
        multiplyinto(acc, fx, fy, n, false, 1);
        p.release(x, intox);
        p.release(y, x == y ? intox : intoy);
      }
      inversetransform(acc, primitiveroots[index], -1, n);
      residues[size_t{j} * NMODULI + index] =
          std::make_unique<datastore>(static_cast<uint32_t>(n), acc, MEMORY, false);
    }
  }

  for (uint32_t j = 0; j < nsums; ++j) {
    std::unique_ptr<datastore>* r = &residues[size_t{j} * NMODULI];
    productsum& s = sums[j];
    if (signedsum[j]) {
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
