// The transform dispatcher: power-of-two lengths go to sixstep; a length 3p gets one radix-3
// pass, in place, that leaves three independent power-of-two transforms of length p. The
// transforms of products do the same with productsixstep, the radix-3 pass reading the operand
// itself where it lies in the first two thirds. With threads to spare the three thirds are
// transformed at once (each writes its own third).
#include "convolution/transform.h"

#include "convolution/avx2.h"
#include "convolution/parallelblocks.h"
#include "convolution/sixstep.h"
#include "convolution/twiddlecache.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace vastreal_internal {

namespace {

// The constants of the 3-point butterfly for the root w of order 3p: c2 = w^p + 1/2, so that
// with s = x1 + x2, d = x1 - x2, e = x0 - s / 2 and h = c2 d
// (x0 + s, e + h, e - h) = (x0 + x1 + x2, x0 + w3 x1 + w3^2 x2, x0 + w3^2 x1 + w3 x2).
struct radix3constants {
  modint w, w2, c2;
};

template <class P> radix3constants radix3setup(modint g, int isign, uint64_t n) {
  const modint w = rootofunity(P::m, g, n, isign);
  const modint w3 = rootofunity(P::m, g, 3, isign); // w^(n/3)
  return {w, P::mul(w, w), P::add(w3, modhalf(P::m))};
}

// x / 2 modulo the odd m: an odd x becomes (x + m) / 2. Requires x < m.
template <class P> modint half(modint x) {
  return (x >> 1) + modhalf(P::m) * (x & 1);
}

template <class P> void butterfly3(const radix3constants& k, modint& x0, modint& x1, modint& x2) {
  const modint s = P::add(x1, x2), d = P::sub(x1, x2);
  const modint e = P::sub(x0, half<P>(s)), h = P::mul(k.c2, d);
  x0 = P::add(x0, s);
  x1 = P::add(e, h);
  x2 = P::sub(e, h);
}

// The butterflies and twiddles of one chunk, (x0, x1, x2) = (a[i], b[i], c[i]); the twiddles
// tw1 = w^j and tw2 = w^(2j) run on. Forward: butterfly, then twiddle; inverse: the reverse,
// with x0 multiplied by scale (the twiddles then carry it too).
template <class P>
void radix3chunk(modint* a, modint* b, modint* c, uint64_t length, const radix3constants& k,
                 modint& tw1, modint& tw2, bool fwd, modint scale) {
  for (uint64_t i = 0; i < length; ++i) {
    if (fwd) {
      butterfly3<P>(k, a[i], b[i], c[i]);
      b[i] = P::mul(b[i], tw1);
      c[i] = P::mul(c[i], tw2);
    } else {
      if (scale != 1) a[i] = P::mul(a[i], scale);
      b[i] = P::mul(b[i], tw1);
      c[i] = P::mul(c[i], tw2);
      butterfly3<P>(k, a[i], b[i], c[i]);
    }
    tw1 = P::mul(tw1, k.w);
    tw2 = P::mul(tw2, k.w2);
  }
}

// Longest third whose twiddles the AVX2 pass takes from tables: the running products of the
// twiddles are a third of the pass, and up to thirds of 2^13 words (tables of 128 KiB) the
// tables, read from the second-level cache, cost less (products 3 to 5% faster from 2048 words
// on; at 2^14 words no longer). The tables (in the twiddle cache) hold scale * w^j and scale *
// w^(2j) (j < p) scaled by 2^64, per prime, direction and p: less than 2^(RADIX3TABLEBITS + 2)
// words per prime and direction in all.
constexpr int RADIX3TABLEBITS = 13;

// The tables of length p = 2^j <= 2^RADIX3TABLEBITS for root g, direction isign and scale: t1
// (part 0) and t2 (part 1) of the twiddle cache.
struct radix3table {
  const modint *t1, *t2;
};

template <class P>
radix3table radix3twiddles(const radix3constants& k, modint g, int isign, uint64_t p,
                           modint scale) {
  const auto direction = static_cast<int8_t>(isign > 0 ? 1 : 0);
  // scale w^j (part 0) or scale w^(2j) (part 1) times 2^64, j < p.
  const auto table = [&](int8_t part, modint w) {
    return wordtwiddles({P::m, g, p, scale, twiddlekind::radix3, direction, part},
                        [&](std::vector<modint>& t) {
                          t.resize(p);
                          modint v = P::mul(scale, P::eps);
                          for (uint64_t j = 0; j < p; ++j, v = P::mul(v, w)) t[j] = v;
                        })
        .data();
  };
  return {table(0, k.w), table(1, k.w2)};
}

// Words of each third per block of the radix-3 pass split among the threads, at least.
constexpr uint64_t RADIX3GRAIN = 16384;

// Walks the three thirds side by side in place; the twiddles run on across the chunks of the
// AVX2 loop (element j of a third gets scale * w^j and scale * w^(2j)). The inverse multiplies
// everything by scale; the forward takes scale = 1. Long thirds go in blocks among the threads,
// each block's twiddles starting at the powers of its first word.
template <class P>
void radix3pass(modint* data, const radix3constants& k, modint g, int isign, uint64_t p, bool fwd,
                modint scale) {
  if (useavx2 && p >= 4 && p <= (uint64_t{1} << RADIX3TABLEBITS)) {
    const radix3table t = radix3twiddles<P>(k, g, isign, p, scale);
    avx2radix3table(P::m, data, data + p, data + 2 * p, p, t.t1, t.t2, k.c2, fwd, scale);
    return;
  }
  forblocks(p, RADIX3GRAIN, 8, [&](uint32_t, uint64_t begin, uint64_t length) {
    modint tw1 = scale, tw2 = scale;
    if (begin > 0) {
      tw1 = P::mul(scale, modpow(k.w, begin, P::m));
      tw2 = P::mul(scale, modpow(k.w2, begin, P::m));
    }
    modint* a = data + begin;
    uint64_t done = 0;
    if (useavx2) {
      done = length & ~uint64_t{3};
      if (done) avx2radix3(P::m, a, a + p, a + 2 * p, done, k.w, k.w2, k.c2, tw1, tw2, fwd, scale);
    }
    radix3chunk<P>(a + done, a + p + done, a + 2 * p + done, length - done, k, tw1, tw2, fwd,
                   scale);
  });
}

// Thirds shorter than this are transformed one after another.
constexpr uint64_t THIRDSATONCE = 8192;

// f(third) for the three thirds of length p, at once where threads are free.
template <class F> void eachthird(uint64_t p, const F& f) {
  if (poolhasthreads() && p >= THIRDSATONCE) {
    parallelfor(3, [&](uint32_t third) { f(static_cast<int>(third)); });
    return;
  }
  for (int third = 0; third < 3; ++third) f(third);
}

} // namespace

void transform(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    sixstep(m, g, data, isign, n);
    return;
  }
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    radix3pass<P>(data, radix3setup<P>(g, isign, n), g, isign, p, true, 1);
  });
  eachthird(p, [&](int third) { sixstep(m, g, data + third * p, isign, p); });
}

void inversetransform(uint64_t m, modint g, modint* data, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    inversesixstep(m, g, data, isign, n, 1);
    return;
  }
  // A one-pass inverse of the thirds would scale them in a pass of its own: the radix-3 pass
  // takes the factor 1/n instead. The matrix method's inverse scales along with its twiddles.
  const bool scalehere = directsixstep(p);
  eachthird(p, [&](int third) {
    if (scalehere)
      unscaledinversesixstep(m, g, data + third * p, isign, p);
    else
      inversesixstep(m, g, data + third * p, isign, p, 3);
  });
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const modint scale =
        scalehere ? P::mul(modpow(modhalf(m), std::countr_zero(p), m), modthird(m)) : 1;
    radix3pass<P>(data, radix3setup<P>(g, isign, n), g, isign, p, false, scale);
  });
}

void producttransform(uint64_t m, modint g, modint* data, const uint64_t* src, uint64_t offset,
                      uint64_t count, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n == p) {
    productsixstep(m, g, data, src, offset, count, 1, n);
    return;
  }
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const radix3constants k = radix3setup<P>(g, 1, n);
    // An operand within the first two thirds: the pass reads it, and no zeros. (Long thirds with
    // threads to spare: the words placed and the pass in blocks.)
    const bool inblocks = poolhasthreads() && p > (uint64_t{1} << RADIX3TABLEBITS);
    if (useavx2 && p >= 4 && offset + count <= 2 * p && !inblocks) {
      const radix3table t = p <= (uint64_t{1} << RADIX3TABLEBITS) ? radix3twiddles<P>(k, g, 1, p, 1)
                                                                  : radix3table{nullptr, nullptr};
      avx2radix3from(P::m, data, src, offset, count, p, t.t1, t.t2, k.w, k.w2, k.c2);
      return;
    }
    forblocks(n, RADIX3GRAIN, 8, [&](uint32_t, uint64_t begin, uint64_t length) {
      // The words x_i of [begin, begin + length): src[i - offset] in [offset, offset + count).
      const uint64_t end = begin + length;
      const uint64_t from = std::clamp(offset, begin, end);
      const uint64_t to = std::clamp(offset + count, begin, end);
      std::fill(data + begin, data + from, 0);
      if (to > from) std::copy(src + (from - offset), src + (to - offset), data + from);
      std::fill(data + to, data + end, 0);
    });
    radix3pass<P>(data, k, g, 1, p, true, 1);
  });
  eachthird(p, [&](int third) { productsixstep(m, g, data + third * p, 1, p); });
}

void inverseproducttransform(uint64_t m, modint g, modint* data, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n == p) {
    inverseproductsixstep(m, g, data, -1, n, 1);
    return;
  }
  // As inversetransform: the radix-3 pass takes the factor 1/n from one-pass thirds.
  const bool scalehere = directsixstep(p);
  eachthird(p, [&](int third) {
    if (scalehere)
      unscaledinverseproductsixstep(m, g, data + third * p, -1, p);
    else
      inverseproductsixstep(m, g, data + third * p, -1, p, 3);
  });
  withprimeform(m, [&](auto form) {
    using P = decltype(form);
    const modint scale =
        scalehere ? P::mul(modpow(modhalf(m), std::countr_zero(p), m), modthird(m)) : 1;
    radix3pass<P>(data, radix3setup<P>(g, -1, n), g, -1, p, false, scale);
  });
}

} // namespace vastreal_internal
