// The library's operations timed next to MPFR in the same run: mul, square, div, sqrt, exp, log,
// real pow, print and parse on operands of 10^3 to 10^6 decimal digits, vastreal in radix 10 with
// the in-memory settings, MPFR at digits x log2(10) bits. Times are the processor time of the
// thread (both sides single-threaded), so that other work on a shared core counts less; each
// figure is the best of several runs (at least LIBRARY_RUNS, default 3, and more while their total stays under LIBRARY_SECONDS,
// default 1; the first run of a function fills its kept constants and is usually the slowest).
//
//   build-bench/bench/library_bench          (pin it: taskset -c 5 build-bench/bench/library_bench)
//
// Writes the table (digits, operation, both times, ratio vastreal / MPFR, and the same for the
// first run of each, which makes the kept constants of the functions) to LIBRARY_RESULTS
// (default bench/results/)library.csv; bench/library_plot.sh draws it. LIBRARY_SIZES (default
// "1000 10000 100000 1000000") chooses the digit counts. Real pow is skipped above 10^5 digits
// unless LIBRARY_POWMAX says more (it costs an exponential and a logarithm).
#include "bench/inmemorysettings.h"
#include "config/radix.h"
#include "number/vastreal.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr uint64_t SEED = 20261225;
constexpr int RADIX = 10;

long environmentnumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// "0." and digits random decimal digits, the first non-zero.
std::string randomtext(uint32_t digits, uint64_t which) {
  std::mt19937_64 random(SEED + which);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string text = "0.";
  text.reserve(digits + 2);
  for (uint32_t i = 0; i < digits; ++i) {
    int d = digit(random);
    text.push_back(static_cast<char>('0' + (i == 0 && d == 0 ? 1 : d)));
  }
  return text;
}

double threadseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct timing {
  double best = 0;
  double first = 0; // the first run: kept constants (pi, logarithms, means) made there
  int runs = 0;
};

// The best time of `work` over at least `minruns` runs, more while the total stays under
// `budget` seconds.
timing measure(const std::function<void()>& work, int minruns, double budget) {
  timing t;
  double total = 0;
  int unadvanced = 0;
  while (t.runs < minruns || total < budget) {
    const double start = threadseconds();
    work();
    const double seconds = threadseconds() - start;
    // The thread clock of a virtual machine now and then reads no time (or less) across a
    // call (here about once in two million readings); over 10^5 runs of a short call the best
    // would be that 0. Such a reading is no time of the call: the call is timed again.
    if (seconds <= 0 && ++unadvanced < 1000) continue;
    if (t.runs == 0) t.first = seconds;
    t.best = t.runs == 0 ? seconds : std::min(t.best, seconds);
    total += seconds;
    ++t.runs;
    if (t.runs >= 100000) break;
  }
  return t;
}

struct row {
  uint32_t digits;
  std::string operation;
  timing mine, peer;
};

// The operations on both sides: x, y in [0.1, 1) as vastreal (a, b) and as MPFR (p, q).
struct operands {
  uint32_t digits;
  std::string xtext;
  vastreal a, b;
  mpfr_t p, q, r;

  explicit operands(uint32_t d) : digits(d), xtext(randomtext(d, 1)) {
    const std::string ytext = randomtext(d, 2);
    a = vastreal(xtext.c_str(), d);
    b = vastreal(ytext.c_str(), d);
    const auto bits = static_cast<mpfr_prec_t>(std::ceil(d * std::log2(10.0)));
    mpfr_inits2(bits, p, q, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(p, xtext.c_str(), RADIX, MPFR_RNDZ);
    mpfr_set_str(q, ytext.c_str(), RADIX, MPFR_RNDZ);
  }
  ~operands() { mpfr_clears(p, q, r, static_cast<mpfr_ptr>(nullptr)); }
  operands(const operands&) = delete;
  operands& operator=(const operands&) = delete;
};

volatile long sink = 0; // keeps results observable

void keep(const vastreal& v) { sink = sink + v.sign(); }

} // namespace

int main() {
  if (!useinmemorysettings()) return 2;
  selectbase(RADIX);
  std::vector<uint32_t> sizes;
  {
    const char* text = std::getenv("LIBRARY_SIZES");
    std::istringstream in(text && *text ? text : "1000 10000 100000 1000000");
    for (uint32_t d; in >> d;) sizes.push_back(d);
  }
  const int minruns = static_cast<int>(std::max(1L, environmentnumber("LIBRARY_RUNS", 3)));
  const double budget = static_cast<double>(environmentnumber("LIBRARY_SECONDS", 1));
  const long powmax = environmentnumber("LIBRARY_POWMAX", 100000);
  const char* directory = std::getenv("LIBRARY_RESULTS");
  const std::string results = directory && *directory ? directory : VASTREAL_BENCH_RESULTS;

  std::printf("vastreal / MPFR %s, radix %d, in-memory settings; thread processor time, best "
              "of >= %d runs (more within %.0f s)\n",
              mpfr_get_version(), RADIX, minruns, budget);
  std::vector<row> rows;
  const std::vector<std::string> names = {"mul", "square", "div",   "sqrt", "exp",
                                          "log", "pow",    "print", "parse"};
  for (uint32_t d : sizes) {
    operands o(d);
    std::ostringstream printed;
    printed << o.a;
    const std::string text = printed.str();
    std::vector<std::pair<std::function<void()>, std::function<void()>>> work = {
        {[&] { keep(o.a * o.b); }, [&] { mpfr_mul(o.r, o.p, o.q, MPFR_RNDZ); }},
        {[&] { keep(o.a * o.a); }, [&] { mpfr_sqr(o.r, o.p, MPFR_RNDZ); }},
        {[&] { keep(o.a / o.b); }, [&] { mpfr_div(o.r, o.p, o.q, MPFR_RNDZ); }},
        {[&] { keep(sqrt(o.a)); }, [&] { mpfr_sqrt(o.r, o.p, MPFR_RNDZ); }},
        {[&] { keep(exp(o.a)); }, [&] { mpfr_exp(o.r, o.p, MPFR_RNDZ); }},
        {[&] { keep(log(o.a)); }, [&] { mpfr_log(o.r, o.p, MPFR_RNDZ); }},
        {[&] { keep(pow(o.a, o.b)); }, [&] { mpfr_pow(o.r, o.p, o.q, MPFR_RNDZ); }},
        {[&] {
           std::ostringstream out;
           out << o.a;
           sink = sink + static_cast<long>(out.str().size());
         },
         [&] {
           mpfr_exp_t e;
           char* s = mpfr_get_str(nullptr, &e, RADIX, d, o.p, MPFR_RNDZ);
           sink = sink + s[0];
           mpfr_free_str(s);
         }},
        {[&] { keep(vastreal(text.c_str(), d)); },
         [&] { mpfr_set_str(o.r, text.c_str(), RADIX, MPFR_RNDZ); }},
    };
    for (size_t i = 0; i < work.size(); ++i) {
      if (names[i] == "pow" && d > powmax) continue;
      row r{d, names[i], measure(work[i].first, minruns, budget),
            measure(work[i].second, minruns, budget)};
      std::printf("%8u %-7s vastreal %10.4e s (%6d runs)  MPFR %10.4e s (%6d runs)  ratio %6.2f"
                  "  first runs %6.2f\n",
                  d, r.operation.c_str(), r.mine.best, r.mine.runs, r.peer.best, r.peer.runs,
                  r.mine.best / r.peer.best, r.mine.first / r.peer.first);
      std::fflush(stdout);
      rows.push_back(r);
    }
  }

  // The table of ratios, one line per digit count.
  std::printf("\nratio vastreal / MPFR\n%8s", "digits");
  for (const std::string& n : names) std::printf(" %7s", n.c_str());
  std::printf("\n");
  for (uint32_t d : sizes) {
    std::printf("%8u", d);
    for (const std::string& n : names) {
      auto it = std::find_if(rows.begin(), rows.end(),
                             [&](const row& r) { return r.digits == d && r.operation == n; });
      if (it == rows.end()) std::printf(" %7s", "-");
      else std::printf(" %7.2f", it->mine.best / it->peer.best);
    }
    std::printf("\n");
  }

  const std::string csv = results + "/library.csv";
  std::ofstream out(csv);
  out << "digits,operation,vastreal_seconds,mpfr_seconds,ratio,vastreal_runs,mpfr_runs,"
         "vastreal_first_seconds,mpfr_first_seconds,first_ratio\n";
  for (const row& r : rows) {
    char line[300];
    std::snprintf(line, sizeof line, "%u,%s,%.9f,%.9f,%.4f,%d,%d,%.9f,%.9f,%.4f\n", r.digits,
                  r.operation.c_str(), r.mine.best, r.peer.best, r.mine.best / r.peer.best,
                  r.mine.runs, r.peer.runs, r.mine.first, r.peer.first,
                  r.mine.first / r.peer.first);
    out << line;
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", csv.c_str());
    return 1;
  }
  std::printf("written: %s\n", csv.c_str());
  return 0;
}
