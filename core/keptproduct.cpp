// Products from a kept transform of their shared factor, with multiply's limbs: the same result
// length, guard limbs and record as multiply's transform path.
#include "core/keptproduct.h"

#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/productsum.h"
#include "core/limbproduct.h"
#include "core/multiply.h"
#include "core/wrapproduct.h"

#include <algorithm>
#include <utility>

namespace vastreal_internal {

namespace {

inline constexpr uint32_t GUARDLIMBS = 2; // as multiply's transform products

// The engine of a kept transform's type.
template <class T> struct engineof;
template <class E> struct engineof<keptransform<E>> {
  using type = E;
};

} // namespace

template <class Engine> vrstruct* keptproduct::carried(keptransform<Engine>& product, vrstruct* y) {
  int32_t indicator = 0;
  datastore* limbs = std::move(product).limbs(h, indicator);
  vrstruct* r =
      new vrstruct(std::move(*limbs), x->sign * y->sign, int64_t{x->exp} + y->exp - 1 + indicator, p);
  delete limbs;
  r->changelocation(AUTOMATIC, rsize - trailingzeros(r, rsize));
  return r;
}

vrstruct* keptproduct::times(vrstruct* y, bool keep) {
  // Only what multiply forms by transforms in memory (the handle's product sends operands of
  // at most SHORTMULTIPLYLIMIT limbs elsewhere).
  if (x->sign == 0 || y->sign == 0) return nullptr;
  if (x->size <= SHORTMULTIPLYLIMIT || y->size <= SHORTMULTIPLYLIMIT) return nullptr;
  if (x->location != MEMORY || y->location != MEMORY) return nullptr;
  if (vrstruct* r = fromkept(y, keep)) return r;
  memo.fill = keep;
  return multiply(x, y, &memo);
}

vrstruct* keptproduct::timesbymemo(vrstruct* y, bool keep) {
  if (x->sign == 0 || y->sign == 0) return nullptr;
  if (x->size <= SHORTMULTIPLYLIMIT || y->size <= SHORTMULTIPLYLIMIT) return nullptr;
  if (x->location != MEMORY || y->location != MEMORY) return nullptr;
  memo.fill = keep;
  return multiply(x, y, &memo);
}

vrstruct* keptproduct::wrapped(vrstruct* y, int32_t spread, bool keep) {
  memo.fill = keep;
  return wrapproduct(x, y, spread, &memo);
}

vrstruct* keptproduct::fromkept(vrstruct* y, bool keep) {
  // 1. The product's limbs and length, as multiply's.
  p = std::min(x->prec, y->prec);
  rsize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x->size} + y->size, p));
  const uint32_t ux = std::min(x->size, p);
  const uint32_t uy = std::min(y->size, p);
  if (limbproductpays(ux, uy) && uint64_t{limbproductscratch(ux, uy)} <= Memorytreshold)
    return nullptr;
  const uint64_t columns = uint64_t{ux} + uy;
  if (columns > MAXTRANSFORMLENGTH) return nullptr;
  const uint64_t n = transformlength(static_cast<uint32_t>(columns));
  h = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rsize} + GUARDLIMBS, n));
  const uint64_t inmemory = std::min(Memorytreshold, Maxblocksize);
  if (n > inmemory || h + 1 > inmemory) return nullptr;

  // 2. What the product costs by itself (multiply's batch may fold it into a shorter length).
  const bool square = y == x;
  const productterm term = {x, ux, 0, y, uy, 1};
  double alone = 0;
  const uint64_t batch = batchlength(&term, 1, 1, &alone);

  // 3. From the kept transform: the other factor transformed, the product transformed back.
  if (length != 0 && ux == count && columns - 1 <= length) {
    const double transforms = square ? 1 : 2;
    if (transforms * primeengine::transformcost(length) > alone) return nullptr;
    // The kept transform's engine forms the other factor's and the product.
    auto from = [&](auto& kept) -> vrstruct* {
      using Engine = typename engineof<std::decay_t<decltype(*kept)>>::type;
      if (square) {
        keptransform<Engine> product = kept->times(*kept);
        return carried(product, y);
      }
      keptransform<Engine> product(Engine{}, y, uy, length);
      product.multiplyby(*kept);
      return carried(product, y);
    };
    if (primes) return from(primes);
    if (widedoubles) return from(widedoubles);
    return from(doubles);
  }

  // 4. A new kept transform where this product is formed at its full length anyway. The engine
  // serves the largest columns any later product with these limbs of x can have.
  if (!keep || batch != n) return nullptr;
  primes.reset();
  doubles.reset();
  widedoubles.reset();
  count = ux;
  length = n;
  return withengine(n, columnbound(ux, ux), false, [&](const auto& engine) -> vrstruct* {
    using Engine = std::decay_t<decltype(engine)>;
    auto& kept = [&]() -> std::optional<keptransform<Engine>>& {
      if constexpr (std::is_same_v<Engine, primeengine>) return primes;
      else if constexpr (std::is_same_v<Engine, widedoubleengine>) return widedoubles;
      else return doubles;
    }();
    kept.emplace(engine, x, ux, n);
    if (square) {
      keptransform<Engine> product = kept->times(*kept);
      return carried(product, y);
    }
    keptransform<Engine> product(engine, y, uy, n);
    product.multiplyby(*kept);
    return carried(product, y);
  });
}

} // namespace vastreal_internal
