// Chudnovsky binary splitting at the working precision: the series of number/chudnovskyseries.h,
// the progress counters and the final value.
//
// The seven series constants are module globals. They are made (and given the working
// precision) by every call of chudnovskypi and stay until the library's exit sequence, which
// empties them through a release hook before the function module's caches and the workspace
// go. Static clean-up never destroys them, so that release happens exactly once and in that
// order.
//
// The progress counters are shared by the threads of the splitting: the units done are an
// atomic count, and a percentage is written under a lock, from the count read there, so that
// the percentages written only grow.
#include "program/chudnovsky.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "number/chudnovskyseries.h"
#include "number/parallelwork.h"
#include "program/guardprecision.h"
#include "program/stageclock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>

using namespace vastreal_internal;

namespace {

// The first n terms fall short of n ln(640320^3 / 1728) nats of accuracy by at most 1.05.
constexpr double SERIESSHORTFALLNATS = 2;

// Holds the constants without destroying them at static clean-up (see the top of the file).
union keptconstants {
  seriesconstants c;
  constexpr keptconstants() : c() {}
  ~keptconstants() {}
};

constinit keptconstants kept;
seriesconstants& K = kept.c;

void releaseconstants() {
  K = seriesconstants();
}

// Work units: the total expected, the units done, and the last percentage written (kept from
// run to run, so that a percentage equal to it is not written again). The units pass 2^32 near
// 2^32 digits (m log2 m + m for m = 3e8 terms). The total is set before the splitting starts.
uint64_t progresstotal = 0;
std::atomic<uint64_t> progressdone{0};
std::atomic<uint32_t> progresslast{0};
std::mutex progresswrite; // held while a percentage is compared with the last and written

uint32_t percentof(uint64_t done) {
  return static_cast<uint32_t>(100.0 * static_cast<double>(done) /
                               static_cast<double>(progresstotal));
}

void progress(uint32_t units) {
  const uint64_t done = progressdone.fetch_add(units, std::memory_order_relaxed) + units;
  if (progresstotal == 0) return;
  if (percentof(done) == progresslast.load(std::memory_order_relaxed)) return;
  const std::lock_guard<std::mutex> hold(progresswrite);
  const uint32_t percent = percentof(progressdone.load(std::memory_order_relaxed));
  if (percent == progresslast.load(std::memory_order_relaxed)) return;
  std::cerr << percent << "% complete\r" << std::flush;
  progresslast.store(percent, std::memory_order_relaxed);
}

} // namespace

uint32_t chudnovskyterms(uint32_t digits) {
  double logbase = std::log(static_cast<double>(Basedigit));
  uint32_t m = seriesterms(logbase * digits);
  uint32_t needed =
      seriesterms(logbase * fractiondigits(digits) + CUTMARGINNATS + SERIESSHORTFALLNATS);
  return m < needed ? needed : m;
}

void binsplit(uint32_t n1, uint32_t n2, vastreal& t, vastreal& q, vastreal* p) {
  vrassert(n1 != n2, SOURCE_DIDUZE, "N1 != N2");
  seriessplit(K, n1, n2, t, q, p, progress);
}

vastreal chudnovskypi(uint32_t digits) {
  std::cerr << "Using the Chudnovsky brothers' binary splitting algorithm" << std::endl;
  uint32_t work = workingdigits(digits, CHUDNOVSKYEXTRALIMBS);
  registerrelease(RELEASE_PROGRAM, releaseconstants);
  K = makeseriesconstants(work);

  uint32_t m = chudnovskyterms(digits);
  progresstotal =
      m == 0 ? 0 : static_cast<uint64_t>(m * std::log(static_cast<double>(m)) / std::log(2.0) + m);
  progressdone.store(0, std::memory_order_relaxed);

  stageclock clock;
  vastreal t, q;
  binsplit(0, m + 1, t, q, nullptr);
  std::cerr << "100% complete,";
  clock.finish(std::cerr);

  std::cerr << "Final value";
  clock.start();
  // pi = 53360 sqrt(640320) Q / T = n r with n = 53360 Q and r = v^(-1/2), v = T^2 / 640320:
  // one inverse square root in place of a root and a reciprocal. r is formed to half the
  // precision and two guard limbs, from v squared from T cut to that precision; the product n r
  // is then brought to the full precision in one correction, from e = 1 - (T r)^2 / 640320 (its
  // first half cancels): n v^(-1/2) = y (1 + e / 2 + O(e^2)), y = n r. Forming e from T r and
  // its square takes a product of T with the half-length r where v r^2 would take the full
  // square T^2 and a full product.
  const uint32_t half =
      finiteprecision(std::min<uint64_t>(work / 2 + 2 * static_cast<uint64_t>(Basedigits), work));
  vastreal th = t;
  th.precision(half);
  vastreal v = th * th;
  th = vastreal();
  v = v / vastreal(SQRTARGUMENT);
  vastreal r = inverseroot(v, 2, half);
  v = vastreal();
  r.precision(work);
  vastreal n = q * vastreal(PIFACTOR);
  q = vastreal();
  // y = n r beside e from T r, where there are threads for both and the numbers stay in
  // memory: the second then reads its own copy of r.
  const bool together = atonce(limbsfor(work));
  vastreal rt = r;
  if (together) rt.makeunique();
  vastreal y, e;
  invokeboth(
      together,
      [&] {
        y = n * r;
        n = vastreal();
        r = vastreal();
      },
      [&] {
        vastreal u = t * rt;
        t = vastreal();
        rt = vastreal();
        e = vastreal(1) - (u * u) / vastreal(SQRTARGUMENT);
        u = vastreal();
        e.precision(half);
      });
  vastreal pi = y + (y * e) / vastreal(2);
  pi.precision(digits);
  clock.finish(std::cerr);
  return pi;
}
