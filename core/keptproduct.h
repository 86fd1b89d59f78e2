// Long products that share a factor: x times y, then x times z, each with the limbs multiply
// gives it, x transformed once. A Newton step for a square root forms x^2 and then x t with the
// same limbs of x, so x's transform serves both.
//
// Only the products that multiply forms by transforms in memory are taken; x's transform is kept
// at the first such product's full transform length n (every column formed, no fold) and serves
// a later product whose columns fit n and which costs less that way than by itself. Columns are
// exact sums on either product engine, and the leading limbs are carried from the same columns,
// so the limbs are those of multiply.
//
// A product the kept transform does not serve (multiply's batch folds it into a shorter length,
// or the kept length costs more) goes through multiply with a memo of x's transforms at the
// batch's length: kept where keep is set, taken by a later product at the same length (the last
// Newton step of a square root and the product by its inverse root, folded alike).
#pragma once

#include "convolution/keptransform.h"
#include "convolution/productsum.h"
#include "core/vrstruct.h"

#include <cstdint>
#include <optional>

namespace vastreal_internal {

class keptproduct {
public:
  // x is not changed and must outlive this.
  explicit keptproduct(vrstruct* x) : x(x) {}

  // multiply(x, y), y may be x (a square); null where the product is not a long product in
  // memory (the caller multiplies as usual). keep: make x's transform for later products when
  // this product can make it at no extra cost.
  vrstruct* times(vrstruct* y, bool keep);
  // The same through the memo alone (no kept transform at the full length): for a factor whose
  // later products take other lengths, where the memo's cost model picks the length.
  vrstruct* timesbymemo(vrstruct* y, bool keep);
  // The same product for |x y - 1| < Base^spread expected, by a cyclic convolution shorter than
  // the product (wrapproduct.h), x's transforms kept in the memo where keep is set; null where
  // that is not formed.
  vrstruct* wrapped(vrstruct* y, int32_t spread, bool keep);
  vrstruct* factor() const { return x; }

private:
  template <class Engine> vrstruct* carried(keptransform<Engine>& product, vrstruct* y);
  // From the kept transform, or null where it does not serve.
  vrstruct* fromkept(vrstruct* y, bool keep);

  vrstruct* x;
  uint32_t count = 0; // x's limbs in the kept transform
  uint64_t length = 0; // its transform length (0: none kept)
  std::optional<keptransform<primeengine>> primes;
  std::optional<keptransform<doubleengine>> doubles;
  std::optional<keptransform<widedoubleengine>> widedoubles;
  transformmemo memo; // x's transforms at the length of multiply's batch
  // The product being formed: its precision, length and the leading limbs carried.
  uint32_t p = 0, rsize = 0, h = 0;
};

} // namespace vastreal_internal
