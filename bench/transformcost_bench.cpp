// Times of a forward and an inverse in-memory transform per word at every length 2^k and
// 3 * 2^k from 128 to 3 * 2^20 words (modulo moduli[1]), and the ratio of each 3 * 2^k time to
// that of 2^(k+2): the figures behind the transform costs by which convolution/productsum.cpp
// chooses a length to fold a product into. Each figure is the least of several repetitions.
//
//   build-bench/bench/transformcost_bench
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/modint.h"
#include "convolution/transform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t SHORTEST = 128, LONGEST = uint64_t{1} << 20;
constexpr uint64_t WORDSPERLENGTH = 4000000; // repetitions times length, at least 3 repetitions

double pairtime(uint64_t n, std::mt19937_64& random) {
  std::vector<modint> v(n);
  for (modint& x : v) x = random() % modulus;
  const int repetitions = static_cast<int>(std::max<uint64_t>(3, WORDSPERLENGTH / n));
  double best = 1e30;
  for (int k = 0; k < repetitions; ++k) {
    const auto start = std::chrono::steady_clock::now();
    transform(modulus, primitiveroots[1], v.data(), 1, n);
    inversetransform(modulus, primitiveroots[1], v.data(), -1, n);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

} // namespace

int main() {
  if (!useinmemorysettings()) return 1;
  selectbase(10);
  usemodulus(moduli[1]);
  std::mt19937_64 random(20261222);
  std::printf("%9s %12s %9s | %9s %12s %9s | %s\n", "length", "pair", "ns/word", "length", "pair",
              "ns/word", "3*2^k / 2^(k+2)");
  for (uint64_t p = SHORTEST; p <= LONGEST; p *= 2) {
    const double power = pairtime(p, random), three = pairtime(p / 2 * 3, random);
    const double next = pairtime(2 * p, random);
    std::printf("%9llu %9.1f us %9.2f | %9llu %9.1f us %9.2f | %.2f\n",
                static_cast<unsigned long long>(p), power * 1e6, power * 1e9 / p,
                static_cast<unsigned long long>(p / 2 * 3), three * 1e6, three * 1e9 / (p / 2 * 3),
                three / next);
    std::fflush(stdout);
  }
  return 0;
}
