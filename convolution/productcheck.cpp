// Residues modulo 2^61 - k and the check of a carried product.
#include "convolution/productcheck.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/garner.h"
#include "convolution/parallelblocks.h"
#include "convolution/residueavx512.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

namespace vastreal_internal {

namespace {

using uint128 = unsigned __int128;

// Compile-time primality of the candidates: Miller-Rabin with the bases that decide every
// number below 2^64.
constexpr uint64_t constmulmod(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<uint128>(a) * b % m);
}
constexpr uint64_t constpowmod(uint64_t a, uint64_t e, uint64_t m) {
  uint64_t r = 1;
  for (; e; e >>= 1, a = constmulmod(a, a, m))
    if (e & 1) r = constmulmod(r, a, m);
  return r;
}
constexpr bool isprime64(uint64_t n) {
  uint64_t d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) ++s;
  for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    uint64_t x = constpowmod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) {
      x = constmulmod(x, x, n);
      composite = x != n - 1;
    }
    if (composite) return false;
  }
  return true;
}
constexpr bool allprime() {
  for (uint64_t k : CHECKPRIMEOFFSETS)
    if (k >= 1024 || !isprime64((uint64_t{1} << CHECKPRIMEBITS) - k)) return false;
  return true;
}
static_assert(allprime(), "the check primes are primes 2^61 - k, k < 2^10");

inline uint64_t reduce(const checkcontext& c, uint128 x) {
  return checkreduce(c, x);
}

// The prime of this run, chosen once from the clock's bits (mixed, so that its low bits do not
// decide alone).
uint64_t runoffset() {
  static const uint64_t k = [] {
    uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    t ^= t >> 33;
    t *= 0xff51afd7ed558ccdull;
    t ^= t >> 33;
    return CHECKPRIMEOFFSETS[t % NCHECKPRIMES];
  }();
  return k;
}

// The fault hook's state (tests only; atomic, as products may run on several threads).
std::atomic<bool> armed = false;
std::atomic<uint32_t> faultword = 0;

// Words per block of a residue split among the threads, at least.
constexpr uint64_t RESIDUEGRAIN = 65536;

// The residue of count words in blocks among the threads: blockresidue(begin, length) gives a
// block's residue from 0, and the blocks join as Horner's rule joins its digits, the first most
// significant (r = r x^length + block).
template <class F>
uint64_t residueinblocks(const checkcontext& c, uint64_t count, const F& blockresidue) {
  const uint32_t blocks = blockcount(count, RESIDUEGRAIN);
  std::vector<uint64_t> parts(blocks);
  forblocks(count, RESIDUEGRAIN, 8, [&](uint32_t b, uint64_t begin, uint64_t length) {
    parts[b] = blockresidue(begin, length);
  });
  uint64_t r = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint64_t length = blockstart(count, blocks, b + 1, 8) - blockstart(count, blocks, b, 8);
    r = checkmul(c, r, checkpow(c, c.base, length));
    r = r + parts[b] >= c.m ? r + parts[b] - c.m : r + parts[b];
  }
  return r;
}

} // namespace

uint64_t checkmul(const checkcontext& c, uint64_t x, uint64_t y) {
  return reduce(c, static_cast<uint128>(x) * y);
}

uint64_t checkpow(const checkcontext& c, uint64_t x, uint64_t e) {
  uint64_t r = 1 % c.m;
  x = reduce(c, x);
  for (; e; e >>= 1, x = checkmul(c, x, x))
    if (e & 1) r = checkmul(c, r, x);
  return r;
}

std::optional<checkcontext> productchecks() {
  if (Productcheck == 0) return std::nullopt;
  return residuecontext();
}

checkcontext residuecontext() {
  checkcontext context;
  context.k = runoffset();
  context.m = (uint64_t{1} << CHECKPRIMEBITS) - context.k;
  context.base = reduce(context, Base);
  context.power[0] = 1;
  for (int j = 1; j <= RESIDUESTEP; ++j)
    context.power[j] = checkmul(context, context.power[j - 1], context.base);
  return context;
}

// RESIDUESTEP limbs per step: r = r x^16 + l0 x^15 + .. + l15, the products (each below 2^125)
// summed in three sums of at most six, which stay below 2^128 without a carry word, each folded
// once to below 2^78 and their total reduced once. The one dependent multiplication per step
// then costs less than the step's independent ones: the loop runs at the rate of the
// multiplier, not at the latency of the chain. With AVX-512 IFMA (useavx2 and useavx512) and
// from VECTORRESIDUEFROM limbs on, the whole blocks of RESIDUEBLOCK limbs go to the eight-lane
// kernel (residueavx512.h) and the rest through these steps.
uint64_t limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count) {
  constexpr int S = RESIDUESTEP;
  static_assert(S == 16, "the three sums take r and 16 limbs");
  const uint64_t* power = c.power;
  const auto fold = [&](uint128 x) {
    return (x >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(x) & CHECKLOWMASK);
  };
  uint64_t i = 0;
  if (count >= VECTORRESIDUEFROM && useavx2 && useavx512) {
    i = count - count % RESIDUEBLOCK;
    r = avx512limbresidue(c, r, p, i);
  }
  for (; i + S <= count; i += S) {
    const uint64_t* l = p + i;
    uint128 s0 = static_cast<uint128>(r) * power[16];
    for (int j = 0; j < 5; ++j) s0 += static_cast<uint128>(l[j]) * power[15 - j];
    uint128 s1 = 0, s2 = 0;
    for (int j = 5; j < 11; ++j) s1 += static_cast<uint128>(l[j]) * power[15 - j];
    for (int j = 11; j < 16; ++j) s2 += static_cast<uint128>(l[j]) * power[15 - j];
    r = reduce(c, fold(s0) + fold(s1) + fold(s2));
  }
  for (; i < count; ++i) r = reduce(c, static_cast<uint128>(r) * c.base + p[i]);
  return r;
}

uint64_t storeresidue(const checkcontext& c, datastore* s, uint32_t count) {
  if (s->location == MEMORY && blockcount(count, RESIDUEGRAIN) > 1) {
    const uint64_t* p = s->fetchblock(0, count);
    const uint64_t r = residueinblocks(c, count, [&](uint64_t begin, uint64_t length) {
      return limbresidue(c, 0, p + begin, length);
    });
    s->dropblock();
    return r;
  }
  uint64_t r = 0;
  for (uint32_t position = 0; position < count; position += Blocksize) {
    const uint32_t length = std::min(Blocksize, count - position);
    r = limbresidue(c, r, s->fetchblock(position, length), length);
    s->dropblock();
  }
  return r;
}

namespace {

// A column's exact value: w0 + w1 2^64 + w2 2^128, less 2^192 (words) or M (residues) when
// negative.
struct columnvalue {
  uint64_t w[3];
  bool negative;
};

inline uint64_t reduceonce(uint64_t x, uint64_t m) {
  return x >= m ? x - m : x;
}

// Garner in mixed radix, as the carry does it (recombine.cpp).
columnvalue value(uint64_t x0, uint64_t x1, uint64_t x2, bool residues, bool signedsum) {
  using namespace garner;
  columnvalue v;
  if (!residues) {
    v.w[0] = x0;
    v.w[1] = x1;
    v.w[2] = x2;
  } else {
    const uint64_t a = reduceonce(x0, M0);
    const uint64_t v1 = form1::mul(form1::sub(reduceonce(x1, M1), reduceonce(a, M1)), INVERSE0MOD1);
    const uint128 w = static_cast<uint128>(M0) * v1 + a;
    const uint64_t v2 = form2::mul(form2::sub(reduceonce(x2, M2), form2::reduce(w)), INVERSE01MOD2);
    const uint128 low = static_cast<uint128>(M01LOW) * v2;
    const uint128 high = static_cast<uint128>(M01HIGH) * v2;
    const uint128 s = w + low;
    v.w[0] = static_cast<uint64_t>(s);
    const uint128 middle =
        (s >> 64) + static_cast<uint64_t>(high) + (static_cast<uint128>(s < w) << 64);
    v.w[1] = static_cast<uint64_t>(middle);
    v.w[2] = static_cast<uint64_t>(middle >> 64) + static_cast<uint64_t>(high >> 64);
  }
  v.negative = signedsum && v.w[2] >> 63;
  return v;
}

// 2^64, 2^128, m0 and m0 m1 modulo m, and the modulus of a negative column (2^192 or M) modulo m.
struct wordweights {
  uint64_t t64, t128, words192, m192, m0, m01;
};

wordweights weights(const checkcontext& c) {
  wordweights t;
  t.t64 = reduce(c, static_cast<uint128>(1) << 64);
  t.t128 = checkmul(c, t.t64, t.t64);
  t.words192 = checkmul(c, t.t128, t.t64);
  const uint64_t* mw = garner::MWORDS;
  t.m0 = reduce(c, garner::M0);
  t.m01 = reduce(c, garner::M01);
  t.m192 = reduce(c, static_cast<uint128>(checkmul(c, mw[2], t.t128)) +
                         static_cast<uint128>(mw[1]) * t.t64 + mw[0]);
  return t;
}

} // namespace

namespace {

// One column's value modulo m. An unsigned column of residues as a + m0 v1 + m0 m1 v2 (its mixed
// radix digits, m0 and m0 m1 taken modulo m), without its words.
// The mixed radix digits of an unsigned column of residues: a + m0 v1 + m0 m1 v2.
struct mixeddigits {
  uint64_t a, v1, v2;
};
inline mixeddigits mixedradix(uint64_t x0, uint64_t x1, uint64_t x2) {
  using namespace garner;
  const uint64_t a = reduceonce(x0, M0);
  const uint64_t v1 = form1::mul(form1::sub(reduceonce(x1, M1), reduceonce(a, M1)), INVERSE0MOD1);
  const uint128 w = static_cast<uint128>(M0) * v1 + a;
  const uint64_t v2 = form2::mul(form2::sub(reduceonce(x2, M2), form2::reduce(w)), INVERSE01MOD2);
  return {a, v1, v2};
}

inline uint64_t columnmod(const checkcontext& c, const wordweights& t, uint64_t x0, uint64_t x1,
                          uint64_t x2, bool residues, bool signedsum) {
  if (residues && !signedsum) {
    const mixeddigits d = mixedradix(x0, x1, x2);
    return reduce(c, static_cast<uint128>(t.m0) * d.v1 + static_cast<uint128>(t.m01) * d.v2 + d.a);
  }
  const columnvalue v = value(x0, x1, x2, residues, signedsum);
  // w0 + w1 2^64 + w2 2^128 < 2^64 + 2^126, less the negative's modulus.
  const uint64_t y = reduce(c, static_cast<uint128>(v.w[1]) * t.t64 +
                                   static_cast<uint128>(v.w[2]) * t.t128 + v.w[0]);
  if (!v.negative) return y;
  const uint64_t negative = residues ? t.m192 : t.words192;
  return y >= negative ? y - negative : y + c.m - negative;
}

} // namespace

namespace {

// Four columns per step, as limbresidue does with limbs.
uint64_t columnsfrom(const checkcontext& c, uint64_t r, const uint64_t* x0, const uint64_t* x1,
                     const uint64_t* x2, uint64_t count, bool residues, bool signedsum) {
  const wordweights t = weights(c);
  const uint64_t x = c.base;
  const uint64_t xx = checkmul(c, x, x);
  const uint64_t xxx = checkmul(c, xx, x);
  const uint64_t xxxx = checkmul(c, xx, xx);
  uint64_t i = 0;
  if (!residues) {
    // Column words: each word times its weight 2^(64 w) and its column's power of Base, a sum of
    // four products per word below 2^128, folded; a negative column adds 2^192's negative.
    uint64_t weight[3][4], negative[4];
    for (int j = 0; j < 4; ++j) {
      weight[0][j] = c.power[j];
      weight[1][j] = checkmul(c, t.t64, c.power[j]);
      weight[2][j] = checkmul(c, t.t128, c.power[j]);
      negative[j] = checkmul(c, c.m - t.words192, c.power[j]);
    }
    const auto fold = [&](uint128 v) {
      return (v >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(v) & CHECKLOWMASK);
    };
    for (; i + 4 <= count; i += 4) {
      uint128 s0 = static_cast<uint128>(r) * c.power[4], s1 = 0, s2 = 0;
      for (int j = 0; j < 4; ++j) {
        const uint64_t at = i + j;
        s0 += static_cast<uint128>(x0[at]) * weight[0][3 - j];
        s1 += static_cast<uint128>(x1[at]) * weight[1][3 - j];
        s2 += static_cast<uint128>(x2[at]) * weight[2][3 - j];
        if (signedsum && x2[at] >> 63) s2 += negative[3 - j];
      }
      r = reduce(c, fold(s0) + fold(s1) + fold(s2));
    }
  }
  if (residues && !signedsum) {
    // Unsigned residues: each mixed radix digit times its weight (1, m0, m0 m1) and its
    // column's power of Base, summed and folded as the words are.
    uint64_t weight[3][4];
    for (int j = 0; j < 4; ++j) {
      weight[0][j] = c.power[j];
      weight[1][j] = checkmul(c, t.m0, c.power[j]);
      weight[2][j] = checkmul(c, t.m01, c.power[j]);
    }
    const auto fold = [&](uint128 v) {
      return (v >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(v) & CHECKLOWMASK);
    };
    for (; i + 4 <= count; i += 4) {
      uint128 s0 = static_cast<uint128>(r) * c.power[4], s1 = 0, s2 = 0;
      for (int j = 0; j < 4; ++j) {
        const mixeddigits d = mixedradix(x0[i + j], x1[i + j], x2[i + j]);
        s0 += static_cast<uint128>(d.a) * weight[0][3 - j];
        s1 += static_cast<uint128>(d.v1) * weight[1][3 - j];
        s2 += static_cast<uint128>(d.v2) * weight[2][3 - j];
      }
      r = reduce(c, fold(s0) + fold(s1) + fold(s2));
    }
  }
  for (; i + 4 <= count; i += 4) {
    uint64_t y[4];
    for (int j = 0; j < 4; ++j)
      y[j] = columnmod(c, t, x0[i + j], x1[i + j], x2[i + j], residues, signedsum);
    r = reduce(c, static_cast<uint128>(r) * xxxx + static_cast<uint128>(y[0]) * xxx +
                      static_cast<uint128>(y[1]) * xx + static_cast<uint128>(y[2]) * x + y[3]);
  }
  for (; i < count; ++i)
    r = reduce(c, static_cast<uint128>(r) * x +
                      columnmod(c, t, x0[i], x1[i], x2[i], residues, signedsum));
  return r;
}

} // namespace

uint64_t columnresidue(const checkcontext& c, uint64_t r, const uint64_t* x0, const uint64_t* x1,
                       const uint64_t* x2, uint64_t count, bool residues, bool signedsum) {
  if (r == 0 && blockcount(count, RESIDUEGRAIN) > 1)
    return residueinblocks(c, count, [&](uint64_t begin, uint64_t length) {
      return columnsfrom(c, 0, x0 + begin, x1 + begin, x2 + begin, length, residues, signedsum);
    });
  return columnsfrom(c, r, x0, x1, x2, count, residues, signedsum);
}

uint64_t columnmodbase(uint64_t x0, uint64_t x1, uint64_t x2, bool residues, bool signedsum) {
  const columnvalue v = value(x0, x1, x2, residues, signedsum);
  const auto modbase = [](const uint64_t w[3]) {
    uint128 r = w[2] % Base;
    r = ((r << 64) | w[1]) % Base;
    return static_cast<uint64_t>(((r << 64) | w[0]) % Base);
  };
  uint64_t r = modbase(v.w);
  if (v.negative) {
    // Less M or 2^192 modulo Base (2^192 by three steps of 2^64).
    uint128 p = 1;
    for (int i = 0; i < 3; ++i) p = (p << 64) % Base;
    const uint64_t subtract = residues ? modbase(garner::MWORDS) : static_cast<uint64_t>(p);
    r = r >= subtract ? r - subtract : r + Base - subtract;
  }
  return r;
}

// The first resultsize limbs V hold the carried columns' value H, divided by Base when the carry
// inserted a leading limb (the limb that fell out at the end is then column resultsize - 1
// modulo Base, or a zero column's when every column was carried): V Base^indicator + fallen = +-H.
// With every column carried (resultsize > columns), H = C Base^(resultsize - columns); else
// C = H Base^(columns - resultsize) + the columns below the cut.
void checkproduct(const checkcontext& c, uint64_t expected, uint64_t columns, datastore* result,
                  uint32_t resultsize, int32_t indicator, bool negative, const lowcolumns* low) {
  uint64_t got = checkmul(c, storeresidue(c, result, resultsize), checkpow(c, c.base, indicator));
  if (resultsize > columns) {
    if (negative && got != 0) got = c.m - got;
    expected = checkmul(c, expected, checkpow(c, c.base, resultsize - columns));
  } else {
    vrassert(low != nullptr, SOURCE_CONVOLUT, "low != nullptr");
    if (indicator) {
      // The fallen limb of the magnitude: the column's value modulo Base, negated for a negative
      // sum.
      const uint64_t fallen =
          negative && low->lastcolumn != 0 ? Base - low->lastcolumn : low->lastcolumn;
      got = reduce(c, static_cast<uint128>(got) + fallen);
    }
    if (negative && got != 0) got = c.m - got;
    got = checkmul(c, got, checkpow(c, c.base, columns - resultsize));
    got = reduce(c, static_cast<uint128>(got) + low->residue);
  }
  vrassert(got == expected, SOURCE_CONVOLUT, "product check failed");
}

void checklimbproduct(const uint64_t* dst, const uint64_t* a, uint32_t na, const uint64_t* b,
                      uint32_t nb) {
  if (std::min(na, nb) < CHECKEDSHORTER) return;
  const std::optional<checkcontext> check = productchecks();
  if (!check) return;
  const uint64_t x = limbresidue(*check, 0, a, na);
  const uint64_t y = a == b && na == nb ? x : limbresidue(*check, 0, b, nb);
  vrassert(limbresidue(*check, 0, dst, uint64_t{na} + nb) == checkmul(*check, x, y),
           SOURCE_CONVOLUT, "product check failed");
}

columncheck::columncheck(uint32_t shorter) {
  if (shorter < CHECKEDSHORTER) return;
  check = productchecks();
  if (!check) return;
  const wordweights t = weights(*check);
  t64 = t.t64;
  t128 = t.t128;
  t192 = t.words192;
}

// The batch by Horner from its most significant column down, four columns a step (one
// dependent multiplication per four), then placed above the columns so far.
void columncheck::add(const uint64_t* words, uint32_t count) {
  if (!check) return;
  const checkcontext& c = *check;
  const uint64_t* base = c.power;
  // Column i modulo m: top 2^128 + high 2^64 + low, less 2^192 when top is negative.
  const auto column = [&](uint32_t i) {
    const uint64_t* w = words + 3 * size_t{i};
    const uint64_t y =
        reduce(c, static_cast<uint128>(w[1]) * t64 + static_cast<uint128>(w[0]) * t128 + w[2]);
    if (!(w[0] >> 63)) return y;
    return y >= t192 ? y - t192 : y + c.m - t192;
  };
  uint64_t r = 0;
  uint32_t i = count;
  for (; i >= 4; i -= 4)
    r = reduce(c, static_cast<uint128>(r) * base[4] +
                      static_cast<uint128>(column(i - 1)) * base[3] +
                      static_cast<uint128>(column(i - 2)) * base[2] +
                      static_cast<uint128>(column(i - 3)) * base[1] + column(i - 4));
  while (i-- > 0) r = reduce(c, static_cast<uint128>(r) * base[1] + column(i));
  residue = reduce(c, static_cast<uint128>(r) * power + residue);
  power = checkmul(c, power, checkpow(c, c.base, count));
}

void columncheck::finish(const uint64_t* dst, uint32_t count) const {
  if (!check) return;
  vrassert(limbresidue(*check, 0, dst, count) == residue, SOURCE_CONVOLUT, "product check failed");
}

void armproductfault(uint32_t word) {
  faultword.store(word, std::memory_order_relaxed);
  armed.store(true, std::memory_order_release);
}

void injectproductfault(uint64_t* p, uint64_t length) {
  if (!armed.load(std::memory_order_relaxed)) [[likely]]
    return;
  if (!armed.exchange(false, std::memory_order_acquire)) return;
  const uint64_t i = std::min<uint64_t>(faultword.load(std::memory_order_relaxed), length - 2);
  std::swap(p[i], p[i + 1]);
}

} // namespace vastreal_internal
