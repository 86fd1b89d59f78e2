// The transform dispatcher: power-of-two lengths go to the matrix method; a length 3p gets one
// radix-3 pass that leaves three independent power-of-two transforms of length p.
#include "convolution/transform.h"

#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/scratchwords.h"
#include "storage/workspace.h"

#include <algorithm>

namespace {

// The constants of the 3-point butterfly for the root w of order 3p: c1 = -3/2 and
// c2 = w^p + 1/2, so that with s = x1 + x2, d = x1 - x2, e = x0 + s + c1 s and h = c2 d
// (x0 + s, e + h, e - h) = (x0 + x1 + x2, x0 + w3 x1 + w3^2 x2, x0 + w3^2 x1 + w3 x2).
struct radix3constants {
  modint w, w2, c1, c2;
};

template <class P> radix3constants radix3setup(modint g, int isign, uint64_t n) {
  const modint w = rootofunity(g, n, isign), half = modhalf();
  const modint w3 = rootofunity(g, 3, isign); // w^(n/3)
  return {w, P::mul(w, w), P::mul(modnegate(3), half), P::add(w3, half)};
}

template <class P> void butterfly3(const radix3constants& k, modint& x0, modint& x1, modint& x2) {
  const modint s = P::add(x1, x2), d = P::sub(x1, x2);
  const modint y0 = P::add(x0, s);
  const modint e = P::add(y0, P::mul(k.c1, s)), h = P::mul(k.c2, d);
  x0 = y0;
  x1 = P::add(e, h);
  x2 = P::sub(e, h);
}

// The butterflies and twiddles of one chunk, (x0, x1, x2) = (a[i], b[i], c[i]); the twiddles
// tw1 = w^j and tw2 = w^(2j) run on. Forward: butterfly, then twiddle; inverse: the reverse.
template <class P>
void radix3chunk(modint* a, modint* b, modint* c, uint32_t length, const radix3constants& k,
                 modint& tw1, modint& tw2, bool fwd) {
  for (uint32_t i = 0; i < length; ++i) {
    if (fwd) {
      butterfly3<P>(k, a[i], b[i], c[i]);
      b[i] = P::mul(b[i], tw1);
      c[i] = P::mul(c[i], tw2);
    } else {
      b[i] = P::mul(b[i], tw1);
      c[i] = P::mul(c[i], tw2);
      butterfly3<P>(k, a[i], b[i], c[i]);
    }
    tw1 = P::mul(tw1, k.w);
    tw2 = P::mul(tw2, k.w2);
  }
}

// Walks the three thirds in chunks of t words copied side by side into one buffer; the
// twiddles run on across the chunks (element j of a third gets w^j and w^(2j)).
template <class P> void radix3pass(modint* data, const radix3constants& k, uint64_t p, bool fwd) {
  const uint64_t t = std::max<uint64_t>(std::min<uint64_t>(Cachemaxblocksize / 4, p), 1);
  modint* buffer = scratchwords(static_cast<uint32_t>(3 * t));
  modint* a = buffer;
  modint* b = buffer + t;
  modint* c = buffer + 2 * t;
  modint tw1 = 1, tw2 = 1;
  for (uint64_t start = 0; start < p; start += t) {
    const uint32_t length = static_cast<uint32_t>(std::min(t, p - start));
    copywords(a, data + start, length);
    copywords(b, data + p + start, length);
    copywords(c, data + 2 * p + start, length);
    if (useavx2 && length % 4 == 0)
      avx2radix3(a, b, c, length, k.w, k.w2, k.c1, k.c2, tw1, tw2, fwd);
    else
      radix3chunk<P>(a, b, c, length, k, tw1, tw2, fwd);
    copywords(data + start, a, length);
    copywords(data + p + start, b, length);
    copywords(data + 2 * p + start, c, length);
  }
  wordfree(buffer);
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
    radix3pass<P>(data, radix3setup<P>(g, isign, n), p, true);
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
  for (int third = 0; third < 3; ++third) inversesixstep(data + third * p, g, isign, p, 3);
  withprimeform(modulus, [&](auto form) {
    using P = decltype(form);
    radix3pass<P>(data, radix3setup<P>(g, isign, n), p, false);
  });
}
