// resultdigest [maxdigits] [large]: one line per library result (quotients, roots, inverse roots,
// powers, exponentials, logarithms, real powers) of fixed pseudo-random operands at many
// precisions in radix 10, 16 and 7, each a digest of the record (sign, exponent, precision,
// size and every limb). Speed work on these functions must leave the output unchanged:
//
//   build-bench/bench/resultdigest > before.txt   (... after the change ...)   cmp before.txt -
//
// With "large" the quotients, roots and logarithms follow at precisions of 3 10^4 to 2 10^5
// digits (long products by transforms). The settings are those of the environment and
// vastreal.ini, read at start-up.
#include "config/radix.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"
#include "storage/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t SEED = 20261225;

// FNV-1a over the record's fields and limbs.
uint64_t digest(const vastreal& x) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  vrstruct* r = x.vr;
  mix(static_cast<uint64_t>(static_cast<int64_t>(r->sign)));
  mix(static_cast<uint64_t>(static_cast<int64_t>(r->exp)));
  mix(r->prec);
  mix(r->size);
  if (r->size > 0) {
    const uint64_t* limbs = r->fetchblock(0, r->size);
    for (uint32_t i = 0; i < r->size; ++i) mix(limbs[i]);
    r->dropblock();
  }
  return h;
}

// A positive number of the given digits (rounded up to limbs) with random limbs below limit
// (Base when 0) and the first limb first; exponent exp limbs.
vastreal randomnumber(uint32_t digits, int32_t exp, uint64_t which, uint64_t first,
                      uint64_t limit = 0) {
  std::mt19937_64 random(SEED + which);
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  const uint32_t count = (digits + b - 1) / b;
  const uint64_t top = limit == 0 ? Base : limit;
  uint64_t* words = wordalloc(count);
  words[0] = first;
  for (uint32_t i = 1; i < count; ++i) words[i] = random() % top;
  uint32_t size = count;
  while (size > 1 && words[size - 1] == 0) --size;
  vastreal x(new vrstruct(size, words, MEMORY, false, 1, exp, count));
  x.location(AUTOMATIC); // a record above Memorytreshold words goes to its scratch file
  return x;
}

struct operation {
  const char* name;
  std::function<vastreal(uint32_t digits)> result;
};

} // namespace

int main(int argc, char** argv) {
  const uint32_t maxdigits =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 20000;
  const bool large = argc > 2 && std::string(argv[2]) == "large";
  const std::vector<uint32_t> precisions = {1,    7,    19,   40,   57,   100,  190,  380,
                                            500,  951,  1000, 1200, 1900, 2500, 3040, 3500,
                                            5000, 6100, 8000, 10000, 12345, 16000, 20000};
  for (int radix : {10, 16, 7}) {
    selectbase(radix);
    const uint64_t mid = Base / 3 + 12345;
    const std::vector<operation> operations = {
        {"div", [&](uint32_t d) { return randomnumber(d, 1, 1, mid) / randomnumber(d, 0, 2, 7); }},
        {"div-long", [&](uint32_t d) {
           return randomnumber(2 * d, 0, 3, mid) / randomnumber(d + 20, 2, 4, Base - 3);
         }},
        {"div-nearpower", [&](uint32_t d) {
           return randomnumber(d, 0, 5, mid) / randomnumber(d, 1, 6, 1, 2);
         }},
        {"div-nines", [&](uint32_t d) {
           vastreal n = randomnumber(d, 1, 7, Base - 1, 1);
           return vastreal(1, d) / (vastreal(1) - n);
         }},
        {"sqrt", [&](uint32_t d) { return sqrt(randomnumber(d, 1, 8, mid)); }},
        {"sqrt-small", [&](uint32_t d) { return sqrt(randomnumber(d, -3, 9, 2)); }},
        {"sqrt-nearpower", [&](uint32_t d) { return sqrt(randomnumber(d, 2, 10, 1, 2)); }},
        {"cbrt", [&](uint32_t d) { return cbrt(randomnumber(d, 1, 11, mid)); }},
        {"root5", [&](uint32_t d) { return root(randomnumber(d, 3, 12, mid), 5); }},
        {"invroot1", [&](uint32_t d) { return inverseroot(randomnumber(d, 1, 13, mid), 1); }},
        {"invroot2", [&](uint32_t d) { return inverseroot(randomnumber(d, 1, 14, 5), 2); }},
        {"invroot3", [&](uint32_t d) { return inverseroot(randomnumber(d, 0, 15, mid), 3); }},
        {"invroot2-guess", [&](uint32_t d) {
           vastreal u = randomnumber(d, 1, 16, mid);
           vastreal g = inverseroot(u, 2, d / 3 + 1);
           return inverseroot(u, 2, d, g, d / 4 + 1);
         }},
        {"pow-3", [&](uint32_t d) { return pow(randomnumber(d, 1, 17, mid), -3); }},
        {"pow7", [&](uint32_t d) { return pow(randomnumber(d, 1, 18, mid), 7u); }},
        {"exp", [&](uint32_t d) { return exp(randomnumber(d, 0, 19, mid)); }},
        {"exp-large", [&](uint32_t d) { return exp(randomnumber(d, 1, 20, 37)); }},
        {"exp-small", [&](uint32_t d) { return exp(randomnumber(d, -2, 21, mid)); }},
        {"log", [&](uint32_t d) { return log(randomnumber(d, 1, 22, mid)); }},
        {"log-near1", [&](uint32_t d) { return log(randomnumber(d, 1, 23, 1, 2)); }},
        {"pow-real", [&](uint32_t d) {
           return pow(randomnumber(d, 1, 24, mid), randomnumber(d, 0, 25, mid));
         }},
        {"sinh", [&](uint32_t d) { return sinh(randomnumber(d, 0, 26, mid)); }},
        {"agm", [&](uint32_t d) { return agm(randomnumber(d, 1, 27, 3), randomnumber(d, 0, 28, mid)); }},
    };
    std::vector<uint32_t> sizes;
    for (uint32_t d : precisions)
      if (d <= maxdigits) sizes.push_back(d);
    if (large) sizes.insert(sizes.end(), {30000, 50000, 77777, 100000, 200000});
    for (uint32_t d : sizes) {
      for (const operation& op : operations) {
        const std::string name = op.name;
        const bool cheap = name.rfind("div", 0) == 0 || name.rfind("sqrt", 0) == 0 ||
                           name.rfind("invroot", 0) == 0 || name == "cbrt";
        if (d > 20000 && !cheap && !(d <= 50000 && (name == "log" || name == "agm"))) continue;
        // Each result twice: the second one finds the kept constants made by the first.
        const uint64_t first = digest(op.result(d));
        const uint64_t second = digest(op.result(d));
        std::printf("radix %2d digits %6u %-15s %016llx %016llx\n", radix, d, op.name,
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(second));
      }
    }
  }
  return 0;
}
