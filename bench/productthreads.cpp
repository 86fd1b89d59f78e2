// Times long library products (core multiply: the records of two numbers of d digits, their
// product and the square of one) with the threads NPROCESSORS gives, in memory, and writes the
// products' limbs to a file so that runs with other thread counts can be compared with cmp.
//
//   build-bench/bench/productthreads [digits] [runs] [limbs file]   (10000000, 5, none)
//
// Settings as the in-memory benchmarks (bench/inmemorysettings.h); NPROCESSORS is read from
// the environment. Radix 10; the operands are the same random limbs on every run (fixed seed).
// Prints the median and the least time of the runs of each.
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/multiply.h"
#include "core/vrstruct.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace vastreal_internal;

namespace {

vrstruct* randomrecord(uint32_t n, std::mt19937_64& random) {
  vrstruct* r = new vrstruct(n, nullptr, MEMORY, false, 1, n, EXACT);
  uint64_t* words = r->prepareblock(0, n);
  for (uint32_t i = 0; i < n; ++i) words[i] = random() % Base;
  words[0] = std::max<uint64_t>(words[0], 1);
  words[n - 1] = std::max<uint64_t>(words[n - 1], 1);
  r->storeblock();
  return r;
}

// Median and least of the times of runs calls of f (which returns the product).
template <class F> void timeof(const char* what, int runs, std::FILE* out, F f) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    vrstruct* p = f();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
    if (run == 0 && out) {
      std::fwrite(&p->exp, sizeof p->exp, 1, out);
      std::fwrite(p->fetchblock(0, p->size), sizeof(uint64_t), p->size, out);
      p->dropblock();
    }
    delete p;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-8s median %8.3f s  least %8.3f s  (%d runs)\n", what, times[times.size() / 2],
              times[0], runs);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  const uint64_t digits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::FILE* out = argc > 3 ? std::fopen(argv[3], "wb") : nullptr;
  if (!useinmemorysettings()) return 1;
  selectbase(10);
  const auto n = static_cast<uint32_t>((digits + Basedigits - 1) / Basedigits);
  std::printf("%llu digits (%u limbs), NProcessors %u\n", static_cast<unsigned long long>(digits),
              n, NProcessors);
  std::mt19937_64 random(20261225);
  vrstruct* a = randomrecord(n, random);
  vrstruct* b = randomrecord(n, random);
  timeof("product", runs, out, [&] { return multiply(a, b); });
  timeof("square", runs, out, [&] { return multiply(a, a); });
  delete a;
  delete b;
  if (out) std::fclose(out);
  return 0;
}
