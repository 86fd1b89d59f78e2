// Time per column of the recombination (Chinese remainder, digit split and carry) of three
// residue vectors held in memory, unsigned (recombine) and signed (recombinesigned), with the
// AVX2 kernels and with the portable code; then the time of one product and of one sum of two
// products through productsums, whose operand copies, element-wise products and recombination
// surround the transforms.
//
//   build/bench/recombine_bench [largest columns]        (default 1048576)
//
// Settings as in convolution_bench: RAMSIZE=1073741824 and MEMORYTRESHOLD=16777216, BLOCKSIZE
// and MAXBLOCKSIZE cleared, so that every vector stays in memory. Radix 10. The columns are
// random values below columns * Base^2 (in the signed case of either sign), as the columns of a
// product of that length. Each figure is the best of at least three runs and of as many as fit
// in about half a second.
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "config/settings.h"
#include "convolution/avx2.h"
#include "convolution/convolution.h"
#include "convolution/productsum.h"
#include "convolution/recombine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

using uint128 = unsigned __int128;

constexpr double MEASURESECONDS = 0.5;
constexpr int MINRUNS = 3;

// Best time in seconds of f(), with setup() run untimed before each run.
template <class S, class F> double measure(S&& setup, F&& f) {
  double best = 1e30, total = 0;
  for (int runs = 0; runs < MINRUNS || total < MEASURESECONDS; ++runs) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
    total += elapsed.count();
  }
  return best;
}

// The residue of the three-word value w modulo m.
uint64_t residue(const uint64_t* w, uint64_t m) {
  const uint64_t r64 = static_cast<uint64_t>((static_cast<uint128>(1) << 64) % m);
  const uint64_t r128 = static_cast<uint64_t>(static_cast<uint128>(r64) * r64 % m);
  const uint128 s = static_cast<uint128>(w[2] % m) * r128 % m +
                    static_cast<uint128>(w[1] % m) * r64 % m + w[0] % m;
  return static_cast<uint64_t>(s % m);
}

struct columnset {
  std::vector<uint64_t> x[NMODULI];
};

// count random columns below count * Base^2, negated at random when negatives is set.
columnset randomcolumns(uint32_t count, bool negatives, std::mt19937_64& random) {
  columnset set;
  for (auto& v : set.x) v.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    // c = t Base^2 + u with t < count, u < Base^2.
    const uint128 u = static_cast<uint128>(random() % Base) * Base + random() % Base;
    const uint128 t = random() % count;
    const uint128 tb = t * Base; // below 2^96
    const uint128 low = static_cast<uint128>(static_cast<uint64_t>(tb)) * Base;
    const uint128 high = (tb >> 64) * Base + (low >> 64);
    uint64_t w[3] = {static_cast<uint64_t>(low), static_cast<uint64_t>(high),
                     static_cast<uint64_t>(high >> 64)};
    const uint128 sum = (static_cast<uint128>(w[1]) << 64 | w[0]) + u;
    w[2] += sum < u;
    w[0] = static_cast<uint64_t>(sum);
    w[1] = static_cast<uint64_t>(sum >> 64);
    const bool negative = negatives && (random() & 1);
    for (int p = 0; p < NMODULI; ++p) {
      const uint64_t r = residue(w, moduli[p]);
      set.x[p][k] = negative && r != 0 ? moduli[p] - r : r;
    }
  }
  return set;
}

// Seconds per recombination of the set.
double timerecombine(const columnset& set, bool signedform) {
  const auto count = static_cast<uint32_t>(set.x[0].size());
  std::unique_ptr<datastore> r[NMODULI];
  for (auto& store : r) store = std::make_unique<datastore>(count + 1, nullptr, MEMORY, true);
  return measure(
      [&] {
        for (int p = 0; p < NMODULI; ++p) std::copy(set.x[p].begin(), set.x[p].end(), r[p]->data);
      },
      [&] {
        bool negative;
        if (signedform)
          recombinesigned(r[0].get(), r[1].get(), r[2].get(), count, negative);
        else
          recombine(r[0].get(), r[1].get(), r[2].get(), count);
      });
}

std::unique_ptr<datastore> randomstore(uint32_t n, std::mt19937_64& random) {
  auto store = std::make_unique<datastore>(n, nullptr, MEMORY, false);
  for (uint32_t i = 0; i < n; ++i) store->data[i] = random() % Base;
  store->data[0] = std::max<uint64_t>(store->data[0], 1);
  return store;
}

// Seconds of productsums over the terms, one sum.
double timesum(const productterm* terms, uint32_t nterms) {
  productsum sum = {0, nterms, terms[0].asize + terms[0].bsize};
  const uint64_t n = batchlength(terms, nterms, 1);
  return measure([] {},
                 [&] {
                   productsums(terms, &sum, 1, n);
                   delete sum.result;
                 });
}

} // namespace

int main(int argc, char** argv) {
  const uint64_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1048576;
  if (!useinmemorysettings()) return 1;
  selectbase(10);
  const bool avx2 = useavx2;
  std::printf("Radix 10; AVX2 %s. Nanoseconds per column.\n\n", avx2 ? "available" : "absent");
  std::printf("%9s | %10s %10s | %10s %10s\n", "columns", "unsigned", "portable", "signed",
              "portable");
  std::mt19937_64 random(20261222);
  for (uint64_t columns = 4096; columns <= largest; columns *= 4) {
    const auto count = static_cast<uint32_t>(columns);
    const columnset plain = randomcolumns(count, false, random);
    const columnset mixed = randomcolumns(count, true, random);
    double t[4];
    for (int portable = 0; portable < 2; ++portable) {
      useavx2 = avx2 && !portable;
      t[portable] = timerecombine(plain, false);
      t[2 + portable] = timerecombine(mixed, true);
    }
    useavx2 = avx2;
    const double scale = 1e9 / static_cast<double>(count);
    std::printf("%9u | %10.2f %10.2f | %10.2f %10.2f\n", count, t[0] * scale, t[1] * scale,
                t[2] * scale, t[3] * scale);
    std::fflush(stdout);
  }

  std::printf("\nproductsums, microseconds: one product of two n-limb operands, and the sum "
              "x y - z w of four.\n\n");
  std::printf("%9s | %12s %12s\n", "limbs", "x y", "x y - z w");
  for (uint64_t limbs = 1000; limbs <= largest / 4; limbs *= 4) {
    const auto n = static_cast<uint32_t>(limbs);
    auto x = randomstore(n, random), y = randomstore(n, random);
    auto z = randomstore(n, random), w = randomstore(n, random);
    const productterm one[1] = {{x.get(), n, 0, y.get(), n, 1}};
    const productterm two[2] = {{x.get(), n, 0, y.get(), n, 1}, {z.get(), n, 0, w.get(), n, -1}};
    std::printf("%9u | %12.1f %12.1f\n", n, timesum(one, 1) * 1e6, timesum(two, 2) * 1e6);
    std::fflush(stdout);
  }
  return 0;
}
