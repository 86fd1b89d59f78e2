// Radix-2 butterflies: decimation in frequency (natural in, bit-reversed out) and decimation in
// time (bit-reversed in, natural out), with a shared table of powers of the row root.
#include "convolution/transform.h"

namespace {

// Forward: at each span the pairs (x, y) become (x + y, (x - y) * u^(c*i)).
template <class P> void dif(modint* data, const modint* table, uint64_t n) {
  uint64_t c = 1;
  for (uint64_t span = n / 2; span >= 1; span /= 2, c *= 2) {
    for (uint64_t b = 0; b < n; b += 2 * span) {
      modint* x = data + b;
      modint* y = x + span;
      {
        const modint s = x[0], t = y[0];
        x[0] = P::add(s, t);
        y[0] = P::sub(s, t);
      }
      for (uint64_t i = 1; i < span; ++i) {
        const modint s = x[i], t = y[i];
        x[i] = P::add(s, t);
        y[i] = P::mul(P::sub(s, t), table[c * i]);
      }
    }
  }
}

// Inverse: at each span z = u^(c*i) * y and the pair becomes (x + z, x - z).
template <class P> void dit(modint* data, const modint* table, uint64_t n) {
  for (uint64_t span = 1; span < n; span *= 2) {
    const uint64_t c = n / (2 * span);
    for (uint64_t b = 0; b < n; b += 2 * span) {
      modint* x = data + b;
      modint* y = x + span;
      {
        const modint s = x[0], t = y[0];
        x[0] = P::add(s, t);
        y[0] = P::sub(s, t);
      }
      for (uint64_t i = 1; i < span; ++i) {
        const modint s = x[i], z = P::mul(y[i], table[c * i]);
        x[i] = P::add(s, z);
        y[i] = P::sub(s, z);
      }
    }
  }
}

} // namespace

void radix2transform(modint* data, const modint* table, const uint32_t* pairs, uint64_t n,
                     bool unscramble) {
  if (n < 2) return;
  withprimeform(modulus, [&](auto form) { dif<decltype(form)>(data, table, n); });
  if (unscramble) scramble(data, pairs);
}

void inverseradix2transform(modint* data, const modint* table, const uint32_t* pairs, uint64_t n,
                            bool unscramble) {
  if (n < 2) return;
  if (unscramble) scramble(data, pairs);
  withprimeform(modulus, [&](auto form) { dit<decltype(form)>(data, table, n); });
}
