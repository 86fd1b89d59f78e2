// Residues modulo 2^61 - k and the check of a carried product.
#include "convolution/productcheck.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"

#include <algorithm>
#include <random>
#include <utility>

namespace {

using uint128 = unsigned __int128;

constexpr uint64_t LOWMASK = (uint64_t{1} << CHECKPRIMEBITS) - 1;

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

// x mod m for any 128-bit x: x = h 2^61 + l = h k + l; twice, then one subtraction
// (h k + l < 2^78, then below 2^61 + 2^27 < 2 m).
inline uint64_t reduce(const checkcontext& c, uint128 x) {
  x = (x >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(x) & LOWMASK);
  const uint64_t r =
      static_cast<uint64_t>(x >> CHECKPRIMEBITS) * c.k + (static_cast<uint64_t>(x) & LOWMASK);
  return r >= c.m ? r - c.m : r;
}

// The prime of this run, chosen once.
uint64_t runoffset() {
  static const uint64_t k = [] {
    std::random_device device;
    return CHECKPRIMEOFFSETS[device() % NCHECKPRIMES];
  }();
  return k;
}

bool armed = false;
uint32_t faultword = 0;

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
  checkcontext context;
  context.k = runoffset();
  context.m = (uint64_t{1} << CHECKPRIMEBITS) - context.k;
  context.base = reduce(context, Base);
  return context;
}

// Four limbs per step: r = r x^4 + (l0 x^3 + l1 x^2 + l2 x + l3), a sum below 2^128 reduced once,
// so that the chain of dependent multiplications is one per four limbs.
uint64_t limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count) {
  const uint64_t x = c.base;
  const uint64_t x2 = checkmul(c, x, x);
  const uint64_t x3 = checkmul(c, x2, x);
  const uint64_t x4 = checkmul(c, x2, x2);
  uint64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint128 s = static_cast<uint128>(r) * x4 + static_cast<uint128>(p[i]) * x3 +
                      static_cast<uint128>(p[i + 1]) * x2 + static_cast<uint128>(p[i + 2]) * x +
                      p[i + 3];
    r = reduce(c, s);
  }
  for (; i < count; ++i) r = reduce(c, static_cast<uint128>(r) * x + p[i]);
  return r;
}

uint64_t storeresidue(const checkcontext& c, datastore* s, uint32_t count) {
  uint64_t r = 0;
  for (uint32_t position = 0; position < count; position += Blocksize) {
    const uint32_t length = std::min(Blocksize, count - position);
    r = limbresidue(c, r, s->fetchblock(position, length), length);
    s->dropblock();
  }
  return r;
}

// The first resultsize limbs V hold the columns' value C times Base^(resultsize - columns),
// divided by Base when the carry inserted a leading limb (the limb that fell out at the end is
// then a zero column's): V Base^indicator = +-C Base^(resultsize - columns).
void checkproduct(const checkcontext& c, uint64_t expected, uint64_t columns, datastore* result,
                  uint32_t resultsize, int32_t indicator, bool negative) {
  if (resultsize <= columns) return;
  uint64_t got = checkmul(c, storeresidue(c, result, resultsize), checkpow(c, c.base, indicator));
  if (negative && got != 0) got = c.m - got;
  expected = checkmul(c, expected, checkpow(c, c.base, resultsize - columns));
  vrassert(got == expected, SOURCE_CONVOLUT, "product check failed");
}

void armproductfault(uint32_t word) {
  armed = true;
  faultword = word;
}

void injectproductfault(uint64_t* p, uint64_t length) {
  if (!armed) [[likely]]
    return;
  armed = false;
  const uint64_t i = std::min<uint64_t>(faultword, length - 2);
  std::swap(p[i], p[i + 1]);
}
