// Time of one convolution and one autoconvolution of two n-limb operands held in memory, next
// to GMP's mpz_mul of integers of the same number of bits, measured in the same run.
//
//   build/bench/convolution_bench [largest n]        (default 1000000)
//
// Settings: RAMSIZE=1073741824 (a workspace of 3 * 2^25 words) and MEMORYTRESHOLD=16777216
// replace the environment's, and MAXBLOCKSIZE and BLOCKSIZE are cleared, so that the operands,
// the pass records and every transform of up to 2^24 words stay in memory; the cache settings
// (CACHEL1SIZE, CACHEL2SIZE, CACHEBURST) are taken from the environment and printed. Radix 10:
// a limb holds 19 digits, log2(10^19) = 63.12 bits. Each figure is the best of at least three
// runs and of as many as fit in about half a second (the least disturbed by other processes).
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/convolution.h"

#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr double MEASURESECONDS = 0.5;
constexpr int MINRUNS = 3;

// Best time in seconds of f().
template <class F> double measure(F&& f) {
  std::vector<double> times;
  double total = 0;
  while (static_cast<int>(times.size()) < MINRUNS || total < MEASURESECONDS) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
    total += elapsed.count();
  }
  return *std::min_element(times.begin(), times.end());
}

std::unique_ptr<datastore> randomstore(uint32_t n, std::mt19937_64& random) {
  auto store = std::make_unique<datastore>(n, nullptr, MEMORY, false);
  uint64_t* words = store->prepareblock(0, n);
  for (uint32_t i = 0; i < n; ++i) words[i] = random() % Base;
  words[0] = std::max<uint64_t>(words[0], 1);
  store->storeblock();
  return store;
}

} // namespace

int main(int argc, char** argv) {
  const uint64_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (!useinmemorysettings()) return 1;
  selectbase(10);
  const double bitsperlimb = std::log2(static_cast<double>(Base));
  std::printf("Settings RAMSIZE=1073741824 MEMORYTRESHOLD=16777216: Maxblocksize %u words, "
              "Memorytreshold %u words; operands, pass records and transforms in memory.\n",
              Maxblocksize, Memorytreshold);
  std::printf("Cache settings CACHEL1SIZE=%u CACHEL2SIZE=%u CACHEBURST=%u: Cachemaxblocksize %u, "
              "Cacheblocksize %u, Cachetreshold %u, Cacheburstblocksize %u words.\n",
              CacheL1size, CacheL2size, Cacheburst, Cachemaxblocksize, Cacheblocksize,
              Cachetreshold, Cacheburstblocksize);
  std::printf("Radix 10, %d digits (%.2f bits) per limb; GMP %s operands of the same bits.\n\n",
              Basedigits, bitsperlimb, gmp_version);
  std::printf("%9s %9s | %12s %12s %6s | %12s %12s %6s\n", "limbs", "length", "convolution",
              "mpz_mul", "ratio", "autoconv.", "mpz_mul a*a", "ratio");

  std::mt19937_64 random(20261222);
  gmp_randstate_t state;
  gmp_randinit_default(state);
  for (uint64_t limbs = 1000; limbs <= largest; limbs *= 10) {
    const auto n = static_cast<uint32_t>(limbs);
    const uint64_t length = transformlength(2 * limbs);
    auto a = randomstore(n, random), b = randomstore(n, random);
    int32_t indicator;
    const double conv =
        measure([&] { delete convolution(a.get(), b.get(), 2 * n, n, n, length, indicator); });
    const double autoconv =
        measure([&] { delete autoconvolution(a.get(), 2 * n, n, length, indicator); });

    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    const auto bits = static_cast<mp_bitcnt_t>(std::ceil(bitsperlimb * static_cast<double>(n)));
    mpz_urandomb(x, state, bits);
    mpz_urandomb(y, state, bits);
    mpz_setbit(x, bits - 1);
    mpz_setbit(y, bits - 1);
    const double mul = measure([&] { mpz_mul(z, x, y); });
    const double sqr = measure([&] { mpz_mul(z, x, x); });
    mpz_clears(x, y, z, nullptr);

    std::printf("%9u %9llu | %9.3f ms %9.3f ms %6.2f | %9.3f ms %9.3f ms %6.2f\n", n,
                static_cast<unsigned long long>(length), conv * 1e3, mul * 1e3, conv / mul,
                autoconv * 1e3, sqr * 1e3, autoconv / sqr);
    std::fflush(stdout);
  }
  gmp_randclear(state);
  return 0;
}
