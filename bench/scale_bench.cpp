// Products and sums of multi-million-limb numbers with the settings of the environment, checked
// against GMP: time, processor time, peak resident memory and scratch-file traffic of one
// operation, so that the in-memory and the disk paths can be compared at the sizes of real runs.
//
//   build-bench/bench/scale_bench [conv|auto|addsub|add|sub] [limbs[,limbs]] [gmp|mod|nocheck]
//
// conv multiplies two random operands (of the given numbers of limbs) through convolution(),
// auto squares one through autoconvolution(), addsub adds and subtracts two records whose
// exponents differ by a third of their length (add, sub: one of them). The operands are stores
// of automatic location, filled chunk by chunk through the block protocol, so their limbs are
// never all in memory at once outside the library. Without arguments: all three on 100000 limbs.
//
// Checks: gmp (the default) converts operands and result to GMP integers and compares with
// mpz_mul, mpz_add or mpz_sub; mod compares residues modulo three primes near 2^61, which takes
// seconds where the GMP conversion of millions of limbs takes minutes; nocheck skips the check.
//
// The settings (RAMSIZE, MEMORYTRESHOLD, MAXBLOCKSIZE, ...) are those of the environment and of
// vastreal.ini, read at start-up as in any program; for instance everything in memory:
//   RAMSIZE=1073741824 MEMORYTRESHOLD=268435456 build-bench/bench/scale_bench conv 4000000
// The peak resident memory is taken right after the operation, before the check, which needs
// the whole numbers in memory. Bytes read and written count every transfer between stores and
// their scratch files (the library's counters) and, as a peer figure, every byte through read
// and write calls of the process (/proc/self/io). A check that fails, a workspace still lent or
// a scratch file left behind gives exit status 1.
#include "config/radix.h"
#include "config/settings.h"
#include "config/transformlength.h"
#include "convolution/convolution.h"
#include "core/addsub.h"
#include "core/vrstruct.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"

#include <gmp.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t SEED = 20261222;

// Bytes through read and write calls so far (rchar, wchar), or 0 where unavailable.
void iobytes(uint64_t& reads, uint64_t& writes) {
  reads = writes = 0;
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value;
  while (io >> key >> value) {
    if (key == "rchar:") reads = value;
    if (key == "wchar:") writes = value;
  }
}

long peakrsskib() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The limbs of operand `which`: a reproducible stream, first limb non-zero.
class limbstream {
public:
  explicit limbstream(uint64_t which) : random(SEED + which), limb(0, Base - 1) {}
  uint64_t next(bool first) {
    uint64_t v = limb(random);
    return first && v == 0 ? 1 : v;
  }

private:
  std::mt19937_64 random;
  std::uniform_int_distribution<uint64_t> limb;
};

void fill(datastore* s, uint32_t n, uint64_t which) {
  limbstream limbs(which);
  for (uint32_t k = 0; k < n;) {
    const uint32_t m = std::min(n - k, Blocksize);
    uint64_t* d = s->prepareblock(k, m);
    for (uint32_t i = 0; i < m; ++i) d[i] = limbs.next(k + i == 0);
    s->storeblock();
    k += m;
  }
}

std::vector<uint64_t> regenerate(uint32_t n, uint64_t which) {
  limbstream limbs(which);
  std::vector<uint64_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = limbs.next(i == 0);
  return v;
}

std::vector<uint64_t> contents(datastore* s, uint32_t n) {
  std::vector<uint64_t> v(n);
  for (uint32_t k = 0; k < n;) {
    const uint32_t m = std::min(n - k, Blocksize);
    const uint64_t* p = s->fetchblock(k, m);
    std::copy(p, p + m, v.begin() + k);
    s->dropblock();
    k += m;
  }
  return v;
}

// Base^(2^j), made on demand.
class basepowers {
public:
  ~basepowers() {
    for (auto& p : powers) mpz_clear(p.v);
  }
  const mpz_t& operator[](size_t j) {
    while (powers.size() <= j) {
      powers.emplace_back();
      mpz_init(powers.back().v);
      if (powers.size() == 1)
        mpz_set_ui(powers.back().v, Base);
      else
        mpz_mul(powers.back().v, powers[powers.size() - 2].v, powers[powers.size() - 2].v);
    }
    return powers[j].v;
  }

private:
  struct entry {
    mpz_t v;
  };
  std::deque<entry> powers;
};

// out = sum v[i] Base^(n - 1 - i), splitting off the low 2^j limbs (2^j the largest power of
// two below n).
void tompz(mpz_t out, const uint64_t* v, size_t n, basepowers& powers) {
  if (n <= 32) {
    mpz_set_ui(out, 0);
    for (size_t i = 0; i < n; ++i) {
      mpz_mul_ui(out, out, Base);
      mpz_add_ui(out, out, v[i]);
    }
    return;
  }
  size_t j = 0;
  while ((size_t{2} << j) < n) ++j;
  const size_t low = size_t{1} << j;
  mpz_t lowpart;
  mpz_init(lowpart);
  tompz(out, v, n - low, powers);
  tompz(lowpart, v + n - low, low, powers);
  mpz_mul(out, out, powers[j]);
  mpz_add(out, out, lowpart);
  mpz_clear(lowpart);
}

// Residues of the limb values modulo a few primes below 2^61: a fast probabilistic check for
// sizes where the GMP conversion would take minutes.
constexpr uint64_t CHECKPRIMES[] = {2305843009213693951ull, 2305843009213693921ull,
                                    2305843009213693907ull};
constexpr int NCHECKPRIMES = 3;

struct residues {
  uint64_t r[NCHECKPRIMES] = {0, 0, 0};
  void append(uint64_t limb) {
    for (int i = 0; i < NCHECKPRIMES; ++i)
      r[i] = static_cast<uint64_t>((static_cast<unsigned __int128>(r[i]) * Base + limb) %
                                   CHECKPRIMES[i]);
  }
  residues times(const residues& o) const {
    residues p;
    for (int i = 0; i < NCHECKPRIMES; ++i)
      p.r[i] =
          static_cast<uint64_t>(static_cast<unsigned __int128>(r[i]) * o.r[i] % CHECKPRIMES[i]);
    return p;
  }
  bool operator==(const residues&) const = default;
};

residues streamresidues(uint32_t n, uint64_t which) {
  limbstream limbs(which);
  residues r;
  for (uint32_t i = 0; i < n; ++i) r.append(limbs.next(i == 0));
  return r;
}

residues storeresidues(datastore* s, uint32_t n) {
  residues r;
  for (uint32_t k = 0; k < n;) {
    const uint32_t m = std::min(n - k, Blocksize);
    const uint64_t* p = s->fetchblock(k, m);
    for (uint32_t i = 0; i < m; ++i) r.append(p[i]);
    s->dropblock();
    k += m;
  }
  return r;
}

struct figures {
  double seconds = 0, cpuseconds = 0;
  uint64_t storereads = 0, storewrites = 0, bytesread = 0, byteswritten = 0;
  uint64_t ioread = 0, iowrite = 0;
};

template <class F> figures measure(F&& f) {
  figures r;
  const uint64_t reads0 = scratchreads, writes0 = scratchwrites;
  const uint64_t bytesread0 = scratchbytesread, byteswritten0 = scratchbyteswritten;
  uint64_t io0, iow0;
  iobytes(io0, iow0);
  const std::clock_t cpu0 = std::clock();
  const auto start = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  r.seconds = elapsed.count();
  r.cpuseconds = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
  uint64_t io1, iow1;
  iobytes(io1, iow1);
  r.storereads = scratchreads - reads0;
  r.storewrites = scratchwrites - writes0;
  r.bytesread = scratchbytesread - bytesread0;
  r.byteswritten = scratchbyteswritten - byteswritten0;
  r.ioread = io1 - io0;
  r.iowrite = iow1 - iow0;
  return r;
}

// n: the transform length, 0 for sums.
void report(const char* what, uint32_t limbs, uint64_t n, const figures& f) {
  const double mib = 1048576.0;
  const std::string length = n ? "length " + std::to_string(n) : "";
  std::printf("%-4s %9u limbs %-15s %8.3f s (cpu %8.3f s), peak RSS %7.1f MiB, transfers %llu "
              "reads %llu writes, %9.1f MiB read %9.1f MiB written (process: %9.1f / %9.1f "
              "MiB)\n",
              what, limbs, length.c_str(), f.seconds, f.cpuseconds, peakrsskib() / 1024.0,
              static_cast<unsigned long long>(f.storereads),
              static_cast<unsigned long long>(f.storewrites), f.bytesread / mib,
              f.byteswritten / mib, f.ioread / mib, f.iowrite / mib);
  std::fflush(stdout);
}

// After an operation: the workspace lent only to a result that lives in it, exactly `expected`
// scratch files alive.
bool tidy(int32_t expected, const datastore* r) {
  const bool holds = r->location == MEMORY && r->size > Memorytreshold;
  bool ok = workspaceused == holds && livescratchfiles() == expected;
  if (!ok)
    std::printf("  FAULT: workspace %s, %d scratch files alive (expected %d)\n",
                workspaceused ? "still lent" : "free", livescratchfiles(), expected);
  return ok;
}

enum class checking { GMP, MODULAR, NONE };

// a * b (a of alimbs, b of blimbs limbs), or a * a.
bool product(bool square, uint32_t alimbs, uint32_t blimbs, checking check) {
  if (square) blimbs = alimbs;
  auto a = std::make_unique<datastore>(alimbs, nullptr, AUTOMATIC, false);
  fill(a.get(), alimbs, 1);
  auto b = std::make_unique<datastore>(square ? 0 : blimbs, nullptr, AUTOMATIC, false);
  if (!square) fill(b.get(), blimbs, 2);
  const uint32_t columns = alimbs + blimbs;
  const uint64_t n = transformlength(columns);
  int32_t indicator = 0;
  datastore* r = nullptr;
  const figures f = measure([&] {
    r = square ? autoconvolution(a.get(), columns, alimbs, n, indicator)
               : convolution(a.get(), b.get(), columns, alimbs, blimbs, n, indicator);
  });
  report(square ? "auto" : "conv", alimbs, n, f);
  if (!square && blimbs != alimbs) std::printf("  second operand %u limbs\n", blimbs);
  bool ok = tidy((a->location == DISK) + (b->location == DISK) + (r->location == DISK), r);
  // The product has columns - 1 + indicator limbs.
  const uint32_t count = columns - 1 + static_cast<uint32_t>(indicator);
  bool same = true;
  if (check == checking::MODULAR) {
    const residues x = streamresidues(alimbs, 1);
    const residues y = square ? x : streamresidues(blimbs, 2);
    same = x.times(y) == storeresidues(r, count);
    delete r;
  } else if (check == checking::GMP) {
    std::vector<uint64_t> got = contents(r, count);
    delete r;
    a.reset();
    b.reset();
    basepowers powers;
    mpz_t x, y, z, w;
    mpz_inits(x, y, z, w, nullptr);
    {
      std::vector<uint64_t> v = regenerate(alimbs, 1);
      tompz(x, v.data(), v.size(), powers);
    }
    if (square) {
      mpz_mul(z, x, x);
    } else {
      std::vector<uint64_t> v = regenerate(blimbs, 2);
      tompz(y, v.data(), v.size(), powers);
      mpz_mul(z, x, y);
    }
    tompz(w, got.data(), got.size(), powers);
    same = mpz_cmp(z, w) == 0 && got[0] != 0;
    mpz_clears(x, y, z, w, nullptr);
  } else {
    delete r;
  }
  if (check != checking::NONE)
    std::printf("  %s check: %s\n", check == checking::GMP ? "GMP" : "modular",
                same ? "equal" : "DIFFERENT");
  return ok && same;
}

vrstruct* randomrecord(uint32_t limbs, int32_t sign, int32_t exp, uint64_t which) {
  auto* r = new vrstruct(limbs, nullptr, AUTOMATIC, false, sign, exp, EXACT);
  fill(r, limbs, which);
  // Records end on a non-zero limb.
  uint64_t* last = r->fetchblock(limbs - 1, 1);
  if (*last == 0) *last = 1;
  r->storeblock();
  return r;
}

// value = sign * limbs * Base^(exp - size - unit).
void recordvalue(mpz_t out, vrstruct* r, int64_t unit, basepowers& powers) {
  std::vector<uint64_t> v = contents(r, r->size);
  tompz(out, v.data(), v.size(), powers);
  mpz_t scale;
  mpz_init(scale);
  mpz_ui_pow_ui(scale, Base, static_cast<unsigned long>(int64_t(r->exp) - int64_t(r->size) - unit));
  mpz_mul(out, out, scale);
  mpz_clear(scale);
  if (r->sign < 0) mpz_neg(out, out);
}

// a + b and a - b with b's limbs a third of the length lower.
bool sums(uint32_t limbs, bool onlysubtract, bool onlyadd, bool check) {
  const int32_t shift = static_cast<int32_t>(limbs / 3);
  vrstruct* a = randomrecord(limbs, 1, static_cast<int32_t>(limbs), 1);
  vrstruct* b = randomrecord(limbs, 1, static_cast<int32_t>(limbs) - shift, 2);
  bool ok = true;
  for (bool subtract : {false, true}) {
    if ((subtract && onlyadd) || (!subtract && onlysubtract)) continue;
    vrstruct* r = nullptr;
    const figures f = measure([&] { r = addsub(a, b, subtract); });
    report(subtract ? "sub" : "add", limbs, 0, f);
    ok = tidy((a->location == DISK) + (b->location == DISK) + (r->location == DISK), r) && ok;
    if (check) {
      basepowers powers;
      const int64_t unit = int64_t(b->exp) - int64_t(b->size);
      mpz_t x, y, z, w;
      mpz_inits(x, y, z, w, nullptr);
      recordvalue(x, a, unit, powers);
      recordvalue(y, b, unit, powers);
      if (subtract)
        mpz_sub(z, x, y);
      else
        mpz_add(z, x, y);
      recordvalue(w, r, unit, powers);
      const bool same = mpz_cmp(z, w) == 0;
      std::printf("  GMP check: %s\n", same ? "equal" : "DIFFERENT");
      ok = ok && same;
      mpz_clears(x, y, z, w, nullptr);
    }
    delete r;
  }
  delete a;
  delete b;
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  uint32_t alimbs = 100000, blimbs = 100000;
  if (argc > 2) {
    char* end = nullptr;
    alimbs = blimbs = static_cast<uint32_t>(std::strtoul(argv[2], &end, 10));
    if (*end == ',') blimbs = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
  }
  const std::string mode = argc > 3 ? argv[3] : "gmp";
  const checking check = mode == "nocheck" ? checking::NONE
                         : mode == "mod"   ? checking::MODULAR
                                           : checking::GMP;
  selectbase(10);
  std::printf("Settings: Ramsize %u bytes, Memorytreshold %u, Blocksize %u, Maxblocksize %u "
              "words\n",
              Ramsize, Memorytreshold, Blocksize, Maxblocksize);
  bool ok = true;
  if (what == "conv" || what == "all") ok = product(false, alimbs, blimbs, check) && ok;
  if (what == "auto" || what == "all") ok = product(true, alimbs, alimbs, check) && ok;
  if (what == "addsub" || what == "add" || what == "sub" || what == "all")
    ok = sums(alimbs, what == "sub", what == "add", check != checking::NONE) && ok;
  return ok ? 0 : 1;
}
