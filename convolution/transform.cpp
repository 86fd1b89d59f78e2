// The transform dispatcher: power-of-two lengths go to sixstep; a length 3p gets one radix-3
// pass, in place, that leaves three independent power-of-two transforms of length p. The
// transforms of products do the same with productsixstep, the radix-3 pass reading the operand
// itself where it lies in the first two thirds.
#include "convolution/transform.h"

#include "convolution/avx2.h"

#include <bit>
#include <vector>

namespace {

// The constants of the 3-point butterfly for the root w of order 3p: c2 = w^p + 1/2, so that
// with s = x1 + x2, d = x1 - x2, e = x0 - s / 2 and h = c2 d
// (x0 + s, e + h, e - h) = (x0 + x1 + x2, x0 + w3 x1 + w3^2 x2, x0 + w3^2 x1 + w3 x2).
struct radix3constants {
  modint w, w2, c2;
};

template <class P> radix3constants radix3setup(modint g, int isign, uint64_t n) {
  const modint w = rootofunity(g, n, isign);
  const modint w3 = rootofunity(g, 3, isign); // w^(n/3)
  return {w, P::mul(w, w), P::add(w3, modhalf())};
}

// 1/3 modulo the current modulus: 3 (2 (m - 1) / 3 + 1) = 2 m + 1, as 3 divides m - 1.
modint onethird() {
  return 2 * ((modulus - 1) / 3) + 1;
}

// x / 2 modulo the odd m: an odd x becomes (x + m) / 2. Requires x < m.
template <class P> modint half(modint x) {
  return (x >> 1) + ((P::m >> 1) + 1) * (x & 1);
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
// on; at 2^14 words no longer). The tables hold scale * w^j and scale * w^(2j) (j < p) scaled
// by 2^64, kept per form of the modulus, direction and p: less than 2^(RADIX3TABLEBITS + 2)
// words per form and direction in all.
constexpr int RADIX3TABLEBITS = 13;

struct radix3table {
  uint64_t m = 0, g = 0, scale = 0;
  std::vector<modint> t1, t2;
};
radix3table radix3tables[3][2][RADIX3TABLEBITS + 1];

// The tables of length p = 2^j <= 2^RADIX3TABLEBITS for root g, direction isign and scale.
template <class P>
const radix3table& radix3twiddles(const radix3constants& k, modint g, int isign, uint64_t p,
                                  modint scale) {
  const int form = P::exponent == 32 ? 0 : P::exponent == 34 ? 1 : 2;
  radix3table& t = radix3tables[form][isign > 0 ? 1 : 0][std::countr_zero(p)];
  if (t.m != P::m || t.g != g || t.scale != scale || t.t1.empty()) {
    t.m = P::m;
    t.g = g;
    t.scale = scale;
    t.t1.resize(p);
    t.t2.resize(p);
    modint v1 = P::mul(scale, P::eps), v2 = v1;
    for (uint64_t j = 0; j < p; ++j, v1 = P::mul(v1, k.w), v2 = P::mul(v2, k.w2)) {
      t.t1[j] = v1;
      t.t2[j] = v2;
    }
  }
  return t;
}

// Walks the three thirds side by side in place; the twiddles run on across the chunks of the
// AVX2 loop (element j of a third gets scale * w^j and scale * w^(2j)). The inverse multiplies
// everything by scale; the forward takes scale = 1.
template <class P>
void radix3pass(modint* data, const radix3constants& k, modint g, int isign, uint64_t p, bool fwd,
                modint scale) {
  if (useavx2 && p >= 4 && p <= (uint64_t{1} << RADIX3TABLEBITS)) {
    const radix3table& t = radix3twiddles<P>(k, g, isign, p, scale);
    avx2radix3table(data, data + p, data + 2 * p, p, t.t1.data(), t.t2.data(), k.c2, fwd, scale);
    return;
  }
  modint tw1 = scale, tw2 = scale;
  uint64_t done = 0;
  if (useavx2) {
    done = p & ~uint64_t{3};
    if (done) avx2radix3(data, data + p, data + 2 * p, done, k.w, k.w2, k.c2, tw1, tw2, fwd, scale);
  }
  radix3chunk<P>(data + done, data + p + done, data + 2 * p + done, p - done, k, tw1, tw2, fwd,
                 scale);
}

} // namespace

void transform(modint* data, modint g, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    sixstep(data, g, isign, n);
    return;
  }
  withprimeform(modulus, [&](auto form) {
    using P = decltype(form);
    radix3pass<P>(data, radix3setup<P>(g, isign, n), g, isign, p, true, 1);
  });
  for (int third = 0; third < 3; ++third) sixstep(data + third * p, g, isign, p);
}

void inversetransform(modint* data, modint g, int isign, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n < 2) return;
  if (n == p) {
    inversesixstep(data, g, isign, n, 1);
    return;
  }
  // A one-pass inverse of the thirds would scale them in a pass of its own: the radix-3 pass
  // takes the factor 1/n instead. The matrix method's inverse scales along with its twiddles.
  const bool scalehere = directsixstep(p);
  for (int third = 0; third < 3; ++third) {
    if (scalehere)
      unscaledinversesixstep(data + third * p, g, isign, p);
    else
      inversesixstep(data + third * p, g, isign, p, 3);
  }
  withprimeform(modulus, [&](auto form) {
    using P = decltype(form);
    const modint scale = scalehere ? P::mul(modpow(modhalf(), std::countr_zero(p)), onethird()) : 1;
    radix3pass<P>(data, radix3setup<P>(g, isign, n), g, isign, p, false, scale);
  });
}

void producttransform(modint* data, const uint64_t* src, uint64_t offset, uint64_t count, modint g,
                      uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n == p) {
    productsixstep(data, src, offset, count, g, 1, n);
    return;
  }
  withprimeform(modulus, [&](auto form) {
    using P = decltype(form);
    const radix3constants k = radix3setup<P>(g, 1, n);
    // An operand within the first two thirds: the pass reads it, and no zeros.
    if (useavx2 && p >= 4 && offset + count <= 2 * p) {
      const radix3table* t =
          p <= (uint64_t{1} << RADIX3TABLEBITS) ? &radix3twiddles<P>(k, g, 1, p, 1) : nullptr;
      avx2radix3from(data, src, offset, count, p, t ? t->t1.data() : nullptr,
                     t ? t->t2.data() : nullptr, k.w, k.w2, k.c2);
      return;
    }
    std::fill(data, data + offset, 0);
    std::copy(src, src + count, data + offset);
    std::fill(data + offset + count, data + n, 0);
    radix3pass<P>(data, k, g, 1, p, true, 1);
  });
  for (int third = 0; third < 3; ++third) productsixstep(data + third * p, g, 1, p);
}

void inverseproducttransform(modint* data, modint g, uint64_t n) {
  const uint64_t p = n & (0 - n);
  if (n == p) {
    inverseproductsixstep(data, g, -1, n, 1);
    return;
  }
  // As inversetransform: the radix-3 pass takes the factor 1/n from one-pass thirds.
  const bool scalehere = directsixstep(p);
  for (int third = 0; third < 3; ++third) {
    if (scalehere)
      unscaledinverseproductsixstep(data + third * p, g, -1, p);
    else
      inverseproductsixstep(data + third * p, g, -1, p, 3);
  }
  withprimeform(modulus, [&](auto form) {
    using P = decltype(form);
    const modint scale = scalehere ? P::mul(modpow(modhalf(), std::countr_zero(p)), onethird()) : 1;
    radix3pass<P>(data, radix3setup<P>(g, -1, n), g, -1, p, false, scale);
  });
}
