// The double-precision transforms written once over the vector width: the product modulo p,
// the stages, the radix-3 passes and the entry points' steps, as templates on a lane type V that
// the four-lane (doubletransformavx2.cpp) and eight-lane (doubletransformavx512.cpp) units define
// in their anonymous namespaces. Each lane takes the same operations in the same order at either
// width, so that both give the same words bit for bit; only the last four stages of sixteen
// words move words between lanes, and those are V's own.
//
// Why every result is exact, at every length. Each double holds an integer; u = p 2^-52 < 1/4.
//  1. A sum or difference of integers is exact while below 2^53. mulmod(a, b), |a b| < 2^103:
//     h = fl(a b) is an integer, l = a b - h exactly (fma), q = round(fl(h fl(1/p))) with
//     |q - h / p| <= 1/2 + |h / p| 2^-52 (two roundings of 2^-53), so r = h - q p is an integer
//     below p / 2 + |h| 2^-52 < 2^52, exact in the fma, and r + l is exact: the result is
//     a b - q p, congruent to a b, within p / 2 + 1.5 |a b| 2^-52. For |a| <= A p, |b| <= B p
//     that is (1/2 + 3 A B u / 2) p <= (1/2 + 3 A B / 8) p. reduce(x), |x| < 4 p, is x - q p
//     exactly, within p / 2 + 1 (the centred residue).
//  2. The tables: full tables and the radix-3 constants are reduced (|w| <= p / 2 + 1); a
//     twiddle from two short tables is their product, within (1/2 + 3/32) p < 0.6 p. The
//     residues of the operands' words are within p / 2 + 2^33.
//  3. Each step maps values within 2 p to values within 2 p (A below in units of p): a forward
//     stage reduces its sums and multiplies its differences (<= 2 A) by a twiddle, giving
//     1/2 + 0.45 A, at most 1.4 and from the operands' residues on at most 0.91 (its fixed
//     point); the last four stages reduce both outputs (1/2); a pointwise product of those is
//     within 0.6 (0.64 for products of products), an accumulated sum reduced. The inverse's
//     first four stages give at most 1.23; its later stages take their inputs through reduce or
//     a product by a twiddle and give 1 + 0.225 A, at most 1.3 (their fixed point 1.29); the
//     radix-3 steps reduce their outputs. The column step's products with 1/n and Garner's
//     constants stay below p, so one conditional p puts them in [0, p).
//  So every operand of a product is below 4 p and 0.6 p (|a b| < 2^102) and every sum below
//  2^52: 1 holds in every step, and no bound depends on the number of stages. Twiddles are
//  exact residues made by the same products, so a transform of length n gives the exact
//  residues of the cyclic convolution, n times each column, at any n whose roots the primes
//  have: 2^k and 3 2^k up to 3 2^25 (DOUBLEMAXLENGTH).
//
// Forward: radix-2 decimation in frequency (twiddles w_2m^j of the stage of span m), two stages
// per pass, with a radix-3 pass first on lengths 3 2^k; the last four stages in registers,
// sixteen words at a time, leaving their results in an order of their own (the same at every
// width). The inverse undoes each step in reverse order, so that a product of two forward
// transforms goes back to natural order, n times the cyclic convolution. Long transforms split
// by their first stages and recurse, so that the stages of a block run within the cache.
//
// V provides: vec (LANES doubles, LANES a power of two from 4 to 16); set1, zero, load (of
// words or doubles), store, add, sub, mul, fmsub (a b - c), fnmadd (c - a b), roundnear;
// loadfirst and storefirst (the first count < LANES words, the rest of the lanes zero);
// halves (a vector of words as the exact doubles of their upper and lower 32 bits, halvesfirst
// for the first count words); alternate(a, b) = [a, b, a, b, ...]; and the last four stages
// diflastfour(x, n, table, w4, md) and ditfirstfour (table as spantable, w4 = alternate(w_4^0,
// w_4^1), md a doublelanes<V>).
//
// Only templates on V live here, so that the units compiled for different instruction sets
// share no inline function: a unit includes the headers below first, then sets its target and
// includes this one, which then adds no code of its own to any other unit.
#pragma once

#include "config/threadpool.h"
#include "convolution/doubleprimes.h"
#include "convolution/doubletransformavx2.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vastreal_internal {

namespace doublekernel {

using namespace doubleprime;

// The prime p of a transform in every lane, with 1 / p, and the two products of 1 above.
template <class V> struct doublelanes {
  using vec = typename V::vec;
  vec p, pinv;

  // a b modulo p, within p / 2 + 1.5 |a b| 2^-52.
  [[gnu::always_inline]] vec mulmod(vec a, vec b) const {
    const vec h = V::mul(a, b);
    const vec l = V::fmsub(a, b, h);
    const vec q = V::roundnear(V::mul(h, pinv));
    return V::add(V::fnmadd(q, p, h), l);
  }

  // x modulo p within p / 2 (and a rounding unit), for |x| < 2^52.
  [[gnu::always_inline]] vec reduce(vec x) const {
    return V::fnmadd(V::roundnear(V::mul(x, pinv)), p, x);
  }
};

template <class V> doublelanes<V> lanesof(int k) {
  const double p = static_cast<double>(PRIMES[k]);
  return {V::set1(p), V::set1(1 / p)};
}

// f(j, t) for j < count in steps of LANES, t the twiddles u^j .. u^(j + LANES - 1).
template <class V, class F>
[[gnu::always_inline]] inline void eachtwiddle(const twiddles& tw, uint64_t count,
                                               const doublelanes<V>& md, F f) {
  // (Local copies: the stores of f could otherwise alias them.)
  const double *full = tw.full, *high = tw.high, *low = tw.low;
  if (full) {
    for (uint64_t j = 0; j < count; j += V::LANES) f(j, V::load(full + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const auto a = V::set1(high[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += V::LANES) f(h + i, md.mulmod(a, V::load(low + i)));
  }
}

// f(j, t1, t2) likewise for two rows of one length, both full or both short.
template <class V, class F>
[[gnu::always_inline]] inline void eachtwiddlepair(const twiddles& r1, const twiddles& r2,
                                                   uint64_t count, const doublelanes<V>& md, F f) {
  const double *full1 = r1.full, *full2 = r2.full, *high1 = r1.high, *high2 = r2.high;
  const double *low1 = r1.low, *low2 = r2.low;
  if (full1) {
    for (uint64_t j = 0; j < count; j += V::LANES) f(j, V::load(full1 + j), V::load(full2 + j));
    return;
  }
  for (uint64_t h = 0; h < count; h += LOWCOUNT) {
    const auto a1 = V::set1(high1[h / LOWCOUNT]);
    const auto a2 = V::set1(high2[h / LOWCOUNT]);
    for (uint64_t i = 0; i < LOWCOUNT; i += V::LANES)
      f(h + i, md.mulmod(a1, V::load(low1 + i)), md.mulmod(a2, V::load(low2 + i)));
  }
}

// One forward stage of span m (a multiple of LANES) on the block at x:
// (a, b) -> (a + b, (a - b) w^j).
template <class V>
void difstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw,
              const doublelanes<V>& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, typename V::vec w) {
    const auto a = V::load(x + j), b = V::load(y + j);
    V::store(x + j, md.reduce(V::add(a, b)));
    V::store(y + j, md.mulmod(V::sub(a, b), w));
  });
}

// difstage when the upper half is zero: (a, 0) -> (a, a w^j).
template <class V>
void difstagezero(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw,
                  const doublelanes<V>& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, typename V::vec w) {
    V::store(y + j, md.mulmod(V::load(x + j), w));
  });
}

// The inverse of difstage: (a, b) -> (a + b w^-j, a - b w^-j).
template <class V>
void ditstage(uint64_t* x, uint64_t m, uint64_t count, const twiddles& tw,
              const doublelanes<V>& md) {
  uint64_t* y = x + m;
  eachtwiddle(tw, count, md, [&](uint64_t j, typename V::vec w) {
    const auto a = md.reduce(V::load(x + j));
    const auto t = md.mulmod(V::load(y + j), w);
    V::store(x + j, V::add(a, t));
    V::store(y + j, V::sub(a, t));
  });
}

// Two stages in one pass on the block of 4m words at x (full tables, m a multiple of LANES):
// spans 2m then m, as difstage gives them. t2 = w_4m^j (j < 2m), t1 = w_2m^j (j < m).
template <class V>
void difstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1,
                  const doublelanes<V>& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += V::LANES) {
    const auto a = V::load(x + j), b = V::load(x1 + j), c = V::load(x2 + j), d = V::load(x3 + j);
    const auto s0 = md.reduce(V::add(a, c));
    const auto s1 = md.reduce(V::add(b, d));
    const auto d0 = md.mulmod(V::sub(a, c), V::load(t2 + j));
    const auto d1 = md.mulmod(V::sub(b, d), V::load(t2 + m + j));
    const auto w = V::load(t1 + j);
    V::store(x + j, md.reduce(V::add(s0, s1)));
    V::store(x1 + j, md.mulmod(V::sub(s0, s1), w));
    V::store(x2 + j, md.reduce(V::add(d0, d1)));
    V::store(x3 + j, md.mulmod(V::sub(d0, d1), w));
  }
}

// The inverse of difstagepair (inverse tables): spans m then 2m.
template <class V>
void ditstagepair(uint64_t* x, uint64_t m, const double* t2, const double* t1,
                  const doublelanes<V>& md) {
  uint64_t *x1 = x + m, *x2 = x + 2 * m, *x3 = x + 3 * m;
  for (uint64_t j = 0; j < m; j += V::LANES) {
    const auto w = V::load(t1 + j);
    const auto a = md.reduce(V::load(x + j)), c = md.reduce(V::load(x2 + j));
    const auto tb = md.mulmod(V::load(x1 + j), w), td = md.mulmod(V::load(x3 + j), w);
    const auto s0 = md.reduce(V::add(a, tb)), s1 = V::sub(a, tb);
    const auto u = md.mulmod(V::add(c, td), V::load(t2 + j));
    const auto v = md.mulmod(V::sub(c, td), V::load(t2 + m + j));
    V::store(x + j, V::add(s0, u));
    V::store(x2 + j, V::sub(s0, u));
    const auto s1r = md.reduce(s1);
    V::store(x1 + j, V::add(s1r, v));
    V::store(x3 + j, V::sub(s1r, v));
  }
}

// Blocks up to this many words run all their stages in turn; longer ones split by one stage.
constexpr uint64_t STAGEBLOCK = 4096;

// A power-of-two transform of prime k in one direction: its full table and its stages.
template <class V> struct radix2plan {
  int k;
  bool inverse;
  const double* full;
  doublelanes<V> md;
  typename V::vec w4; // [1, w_4, 1, w_4, ...]

  radix2plan(int k, bool inverse, uint64_t n)
      : k(k), inverse(inverse), full(spantable(k, inverse, std::min(n, 2 * FULLSPAN))),
        md(lanesof<V>(k)), w4(V::alternate(full[2], full[3])) {}

  twiddles span(uint64_t m) const { return spantwiddles(k, inverse, m, full); }

  // kernel (difstage, difstagezero or ditstage) over the stage of span m at x, in blocks of
  // butterflies on up to share threads.
  template <class K>
  void stage(K kernel, uint64_t* x, uint64_t m, const twiddles& tw, uint32_t share) const {
    stageblocks(m, share, [&](uint64_t j, uint64_t count) {
      kernel(x + j, m, count, twiddlesfrom(tw, j), md);
    });
  }

  // first: with the stage of span n / 2; without it when that stage is done already.
  // requires n >= 16.
  // share: the threads its stages may use.
  void dif(uint64_t* x, uint64_t n, bool first, uint32_t share) const {
    if (n > STAGEBLOCK) {
      if (first && n / 2 <= FULLSPAN) {
        difstagepair(x, n / 4, full + n / 2, full + n / 4, md);
        eachpart(4, n / 4, share, [&](int q, uint32_t s) { dif(x + q * (n / 4), n / 4, true, s); });
        return;
      }
      if (first) stage(difstage<V>, x, n / 2, span(n / 2), share);
      eachpart(2, n / 2, share, [&](int q, uint32_t s) { dif(x + q * (n / 2), n / 2, true, s); });
      return;
    }
    // Spans down to 16 two at a time (one alone where their count is odd), then the last four.
    uint64_t m = first ? n / 2 : n / 4;
    if (m >= 16 && (std::countr_zero(m) - 4) % 2 == 0) {
      for (uint64_t b = 0; b < n; b += 2 * m) difstage(x + b, m, m, span(m), md);
      m /= 2;
    }
    for (; m >= 32; m /= 4)
      for (uint64_t b = 0; b < n; b += 2 * m)
        difstagepair(x + b, m / 2, full + m, full + m / 2, md);
    V::diflastfour(x, n, full, w4, md);
  }

  void dit(uint64_t* x, uint64_t n, uint32_t share) const {
    if (n > STAGEBLOCK) {
      if (n / 2 <= FULLSPAN) {
        eachpart(4, n / 4, share, [&](int q, uint32_t s) { dit(x + q * (n / 4), n / 4, s); });
        ditstagepair(x, n / 4, full + n / 2, full + n / 4, md);
        return;
      }
      eachpart(2, n / 2, share, [&](int q, uint32_t s) { dit(x + q * (n / 2), n / 2, s); });
      stage(ditstage<V>, x, n / 2, span(n / 2), share);
      return;
    }
    V::ditfirstfour(x, n, full, w4, md);
    uint64_t m = 16;
    for (; 4 * m <= n; m *= 4)
      for (uint64_t b = 0; b < n; b += 4 * m) ditstagepair(x + b, m, full + 2 * m, full + m, md);
    if (m < n)
      for (uint64_t b = 0; b < n; b += 2 * m) ditstage(x + b, m, m, span(m), md);
  }
};

// The radix-3 pass of length 3p: (a, b, c) -> (a + b + c, (a - c + d) w^j, (a - b - d) w^2j)
// with d = (b - c) omega, omega = w^p of order 3 (omega^2 = -1 - omega). zero: c = 0.
template <class V>
void radix3forward(uint64_t* x, uint64_t p, uint64_t count, const twiddles& t1, const twiddles& t2,
                   double omega, bool zero, const doublelanes<V>& md) {
  using vec = typename V::vec;
  const vec o = V::set1(omega);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, vec w1, vec w2) {
    const vec a = V::load(x + j), b = V::load(y + j);
    const vec c = zero ? V::zero() : V::load(z + j);
    const vec d = md.mulmod(V::sub(b, c), o);
    V::store(x + j, md.reduce(V::add(V::add(a, b), c)));
    V::store(y + j, md.mulmod(V::add(V::sub(a, c), d), w1));
    V::store(z + j, md.mulmod(V::sub(V::sub(a, b), d), w2));
  });
}

// Its inverse (times 3), from the inverse twiddles and nu = omega^-1.
template <class V>
void radix3inverse(uint64_t* x, uint64_t p, uint64_t count, const twiddles& t1, const twiddles& t2,
                   double nu, const doublelanes<V>& md) {
  using vec = typename V::vec;
  const vec o = V::set1(nu);
  uint64_t *y = x + p, *z = x + 2 * p;
  eachtwiddlepair(t1, t2, count, md, [&](uint64_t j, vec w1, vec w2) {
    const vec a = md.reduce(V::load(x + j));
    const vec b = md.mulmod(V::load(y + j), w1);
    const vec c = md.mulmod(V::load(z + j), w2);
    const vec d = md.mulmod(V::sub(b, c), o);
    V::store(x + j, md.reduce(V::add(V::add(a, b), c)));
    V::store(y + j, md.reduce(V::add(V::sub(a, c), d)));
    V::store(z + j, md.reduce(V::sub(V::sub(a, b), d)));
  });
}

// Residues of words w = h 2^32 + l from their halves: h (2^32 mod p) + l, within p / 2 + 2^33.
template <class V>
[[gnu::always_inline]] inline typename V::vec
residues(typename V::vec h, typename V::vec l, typename V::vec shift32, const doublelanes<V>& md) {
  return V::add(md.mulmod(h, shift32), l);
}

// The forward radix-3 pass over the three parts of a transform of 3 part words, then each part's
// radix-2 transform; zerolast: the last part is zero (the pass reads only the first two).
template <class V>
void forwardthirds(const radix2plan<V>& plan, uint64_t* data, int prime, uint64_t part,
                   bool zerolast, uint32_t share) {
  const twiddles t1 = thirdtwiddles(prime, false, part, false);
  const twiddles t2 = thirdtwiddles(prime, false, part, true);
  const double omega = signedresidue(OMEGA[prime], PRIMES[prime]);
  stageblocks(part, share, [&](uint64_t j, uint64_t count) {
    radix3forward(data + j, part, count, twiddlesfrom(t1, j), twiddlesfrom(t2, j), omega, zerolast,
                  plan.md);
  });
  eachpart(3, part, share, [&](int t, uint32_t s) { plan.dif(data + t * part, part, true, s); });
}

// The forward transform of length n of the words at src as doubleproducttransform.
template <class V>
void producttransform(uint64_t* data, const uint64_t* src, uint64_t offset, uint64_t count,
                      int prime, uint64_t n) {
  using vec = typename V::vec;
  const doublelanes<V> md = lanesof<V>(prime);
  const uint64_t p = PRIMES[prime];
  const vec shift32 = V::set1(signedresidue(SHIFT32[prime], p));
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  // Only the words up to the operand's end need placing where the first step knows the rest
  // is zero: the upper half of a power of two, the last third of 3 2^k.
  const uint64_t end = offset + count;
  const uint64_t limit = power ? (end <= n / 2 ? n / 2 : n) : (end <= 2 * part ? 2 * part : n);
  const uint32_t share = poolthreads();
  std::memset(data, 0, offset * sizeof(uint64_t));
  stageblocks(limit - end, share, [&](uint64_t j, uint64_t length) {
    std::memset(data + end + j, 0, length * sizeof(uint64_t));
  });
  // In blocks of words: the whole vectors of the operand, then the rest in a vector of its own
  // (in place, src = data + offset: each vector is read before it is written).
  stageblocks(count, share, [&](uint64_t j, uint64_t length) {
    const uint64_t* from = src + j;
    uint64_t* to = data + offset + j;
    uint64_t i = 0;
    vec h, l;
    for (; i + V::LANES <= length; i += V::LANES) {
      V::halves(from + i, h, l);
      V::store(to + i, residues(h, l, shift32, md));
    }
    if (i < length) {
      V::halvesfirst(from + i, length - i, h, l);
      V::storefirst(to + i, residues(h, l, shift32, md), length - i);
    }
  });
  const radix2plan<V> plan(prime, false, part);
  if (power) {
    if (limit < n) {
      plan.stage(difstagezero<V>, data, n / 2, plan.span(n / 2), share);
      plan.dif(data, n, false, share);
    } else {
      plan.dif(data, n, true, share);
    }
    return;
  }
  forwardthirds(plan, data, prime, part, limit < n, share);
}

// The forward transform of length n of residues in place, as doubleresiduetransform.
template <class V> void residuetransform(uint64_t* data, int prime, uint64_t n) {
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  const radix2plan<V> plan(prime, false, part);
  const uint32_t share = poolthreads();
  if (power) {
    plan.dif(data, n, true, share);
    return;
  }
  forwardthirds(plan, data, prime, part, false, share);
}

// The inverse transform, as doubleinverseproducttransform.
template <class V> void inverseproducttransform(uint64_t* data, int prime, uint64_t n) {
  const bool power = (n & (n - 1)) == 0;
  const uint64_t part = power ? n : n / 3;
  const radix2plan<V> plan(prime, true, part);
  const uint32_t share = poolthreads();
  if (power) {
    plan.dit(data, n, share);
    return;
  }
  eachpart(3, part, share, [&](int t, uint32_t s) { plan.dit(data + t * part, part, s); });
  const twiddles t1 = thirdtwiddles(prime, true, part, false);
  const twiddles t2 = thirdtwiddles(prime, true, part, true);
  const double nu = signedresidue(NU[prime], PRIMES[prime]);
  stageblocks(part, share, [&](uint64_t j, uint64_t count) {
    radix3inverse(data + j, part, count, twiddlesfrom(t1, j), twiddlesfrom(t2, j), nu, plan.md);
  });
}

// The pointwise products, as doublemultiplyinto.
template <class V>
void multiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n, int prime,
                  int32_t mode) {
  using vec = typename V::vec;
  const doublelanes<V> md = lanesof<V>(prime);
  // p alone, or the sum or difference with the word there, reduced.
  const auto into = [&](const uint64_t* a, vec p, uint64_t rest) {
    if (mode == 0) return p;
    const vec s = rest == V::LANES ? V::load(a) : V::loadfirst(a, rest);
    return md.reduce(mode > 0 ? V::add(s, p) : V::sub(s, p));
  };
  const uint64_t whole = n & ~(V::LANES - 1);
  for (uint64_t i = 0; i < whole; i += V::LANES)
    V::store(acc + i, into(acc + i, md.mulmod(V::load(x + i), V::load(y + i)), V::LANES));
  if (whole < n) {
    // The last words through a vector of their own (zeros are residues too).
    const uint64_t rest = n - whole;
    const vec p = md.mulmod(V::loadfirst(x + whole, rest), V::loadfirst(y + whole, rest));
    V::storefirst(acc + whole, into(acc + whole, p, rest), rest);
  }
}

} // namespace doublekernel

} // namespace vastreal_internal
