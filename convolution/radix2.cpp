// Radix-2 butterflies: decimation in frequency (natural in, bit-reversed out) and decimation in
// time (bit-reversed in, natural out), with a shared table of powers of the row root, along a
// row or down the columns of a matrix. Rows of 8 words and more, and columns in groups of 8,
// go to the AVX2 kernels when the processor has them.
#include "convolution/radix2.h"
#include "convolution/avx2.h"
#include "convolution/scramble.h"

#include <algorithm>

namespace vastreal_internal {

namespace {

// One forward stage: the pairs (x, y) at distance span become (x + y, (x - y) * u^(c*i)).
template <class P>
void difstage(modint* data, const modint* table, uint64_t n, uint64_t span, uint64_t c) {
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

// One inverse stage: z = u^(c*i) * y and the pair becomes (x + z, x - z).
template <class P>
void ditstage(modint* data, const modint* table, uint64_t n, uint64_t span, uint64_t c) {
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

// The last two forward stages (spans 2 and 1) on each group of four words; t = u^(n/4).
template <class P> void diflasttwo(modint* data, modint t, uint64_t n) {
  for (modint* x = data; x < data + n; x += 4) {
    const modint a0 = P::add(x[0], x[2]), a2 = P::sub(x[0], x[2]);
    const modint a1 = P::add(x[1], x[3]), a3 = P::mul(P::sub(x[1], x[3]), t);
    x[0] = P::add(a0, a1);
    x[1] = P::sub(a0, a1);
    x[2] = P::add(a2, a3);
    x[3] = P::sub(a2, a3);
  }
}

// The first two inverse stages (spans 1 and 2) on each group of four words; t = u^(n/4).
template <class P> void ditfirsttwo(modint* data, modint t, uint64_t n) {
  for (modint* x = data; x < data + n; x += 4) {
    const modint b0 = P::add(x[0], x[1]), b1 = P::sub(x[0], x[1]);
    const modint b2 = P::add(x[2], x[3]), z = P::mul(P::sub(x[2], x[3]), t);
    x[0] = P::add(b0, b2);
    x[2] = P::sub(b0, b2);
    x[1] = P::add(b1, z);
    x[3] = P::sub(b1, z);
  }
}

// scaled: the table scaled by 2^64 for the AVX2 kernel, or null.
template <class P> void dif(modint* data, const modint* table, const modint* scaled, uint64_t n) {
  if (n < 4) {
    difstage<P>(data, table, n, 1, 1);
    return;
  }
  if (useavx2 && n >= 8) {
    if (scaled)
      avx2difscaled(P::m, data, scaled, n);
    else
      avx2dif(P::m, data, table, n);
    return;
  }
  uint64_t c = 1;
  for (uint64_t span = n / 2; span >= 4; span /= 2, c *= 2) difstage<P>(data, table, n, span, c);
  diflasttwo<P>(data, table[n / 4], n);
}

// dif of the words x_i = src[i - offset] for offset <= i < end, else zero, written to data;
// requires n >= 8 and end <= n / 2. The first stage reads x from src: its pairs are (x_i, 0).
template <class P>
void diffrom(modint* data, const uint64_t* src, uint64_t offset, uint64_t end, const modint* table,
             uint64_t n) {
  const uint64_t half = n / 2;
  std::fill(data, data + offset, 0);
  std::fill(data + half, data + half + offset, 0);
  for (uint64_t i = offset; i < end; ++i) {
    const modint x = src[i - offset];
    data[i] = x;
    data[half + i] = P::mul(x, table[i]);
  }
  std::fill(data + end, data + half, 0);
  std::fill(data + half + end, data + n, 0);
  uint64_t c = 2;
  for (uint64_t span = n / 4; span >= 4; span /= 2, c *= 2) difstage<P>(data, table, n, span, c);
  diflasttwo<P>(data, table[n / 4], n);
}

// scale: a factor on every word (1: none), on the input.
template <class P>
void dit(modint* data, const modint* table, const modint* scaled, uint64_t n, modint scale = 1) {
  if (scale != 1 && !(useavx2 && n >= 8 && scaled))
    for (uint64_t i = 0; i < n; ++i) data[i] = P::mul(data[i], scale);
  if (n < 4) {
    ditstage<P>(data, table, n, 1, 1);
    return;
  }
  if (useavx2 && n >= 8) {
    if (scaled)
      avx2ditscaled(P::m, data, scaled, n, scale);
    else
      avx2dit(P::m, data, table, n);
    return;
  }
  ditfirsttwo<P>(data, table[n / 4], n);
  for (uint64_t span = 4, c = n / 8; span < n; span *= 2, c /= 2)
    ditstage<P>(data, table, n, span, c);
}

// One forward stage down the columns: rows x and y at distance span become (x + y,
// (x - y) * u^(c*i)).
template <class P>
void columndifstage(modint* data, const modint* table, uint64_t rows, uint64_t width, uint64_t span,
                    uint64_t c) {
  for (uint64_t b = 0; b < rows; b += 2 * span)
    for (uint64_t i = 0; i < span; ++i) {
      const modint w = table[c * i];
      modint* x = data + (b + i) * width;
      modint* y = x + span * width;
      for (uint64_t j = 0; j < width; ++j) {
        const modint s = x[j], t = y[j];
        x[j] = P::add(s, t);
        y[j] = P::mul(P::sub(s, t), w);
      }
    }
}

// One inverse stage down the columns: z = u^(c*i) * y and the rows become (x + z, x - z).
template <class P>
void columnditstage(modint* data, const modint* table, uint64_t rows, uint64_t width, uint64_t span,
                    uint64_t c) {
  for (uint64_t b = 0; b < rows; b += 2 * span)
    for (uint64_t i = 0; i < span; ++i) {
      const modint w = table[c * i];
      modint* x = data + (b + i) * width;
      modint* y = x + span * width;
      for (uint64_t j = 0; j < width; ++j) {
        const modint s = x[j], z = P::mul(y[j], w);
        x[j] = P::add(s, z);
        y[j] = P::sub(s, z);
      }
    }
}

} // namespace

// Here, in a unit compiled for every processor, not in an AVX2 unit: the check runs at start-up.
bool processorhasavx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool useavx2 = processorhasavx2();

bool processorhasavx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512ifma") && __builtin_cpu_supports("fma");
}

bool useavx512 = processorhasavx512();

void radix2transform(uint64_t m, modint* data, const modint* table, const uint32_t* pairs,
                     uint64_t n, bool unscramble) {
  if (n < 2) return;
  withprimeform(m, [&](auto form) { dif<decltype(form)>(data, table, nullptr, n); });
  if (unscramble) scramble(data, pairs);
}

void inverseradix2transform(uint64_t m, modint* data, const modint* table, const uint32_t* pairs,
                            uint64_t n, bool unscramble) {
  if (n < 2) return;
  if (unscramble) scramble(data, pairs);
  withprimeform(m, [&](auto form) { dit<decltype(form)>(data, table, nullptr, n); });
}

void radix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                     uint64_t n) {
  if (n < 2) return;
  withprimeform(m, [&](auto form) { dif<decltype(form)>(data, table, scaled, n); });
}

void radix2transformfrom(uint64_t m, modint* data, const uint64_t* src, uint64_t offset,
                         uint64_t count, const modint* table, const modint* scaled, uint64_t n) {
  if (useavx2) {
    avx2difscaledfrom(m, data, src, offset, count, scaled, n);
    return;
  }
  withprimeform(
      m, [&](auto form) { diffrom<decltype(form)>(data, src, offset, offset + count, table, n); });
}

void inverseradix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                            uint64_t n, modint scale) {
  if (n < 2) {
    if (n == 1) data[0] = modmul(data[0], scale, m);
    return;
  }
  withprimeform(m, [&](auto form) { dit<decltype(form)>(data, table, scaled, n, scale); });
}

void columnradix2transform(uint64_t m, modint* data, const modint* table, const modint* scaled,
                           uint64_t rows, uint64_t width) {
  if (rows < 2) return;
  if (useavx2 && width % 8 == 0) {
    avx2columndif(m, data, scaled, rows, width);
    return;
  }
  withprimeform(m, [&](auto form) {
    for (uint64_t span = rows / 2, c = 1; span >= 1; span /= 2, c *= 2)
      columndifstage<decltype(form)>(data, table, rows, width, span, c);
  });
}

void inversecolumnradix2transform(uint64_t m, modint* data, const modint* table,
                                  const modint* scaled, uint64_t rows, uint64_t width) {
  if (rows < 2) return;
  if (useavx2 && width % 8 == 0) {
    avx2columndit(m, data, scaled, rows, width);
    return;
  }
  withprimeform(m, [&](auto form) {
    for (uint64_t span = 1, c = rows / 2; span < rows; span *= 2, c /= 2)
      columnditstage<decltype(form)>(data, table, rows, width, span, c);
  });
}

} // namespace vastreal_internal
