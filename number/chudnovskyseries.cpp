// The Chudnovsky series: constants, terms, the leaves of one to LEAFTERMS terms written out on
// handles, and the splitting (see number/chudnovskyseries.h). The leaves' order of products is
// the program's, fixed: at a finite precision it decides the last limbs of T.
//
// Threads: a range of PARALLELTERMS terms or more that is given more than one thread, and whose
// values and products stay in memory (number/parallelwork.h), splits its halves at once, the
// left half taking the larger part of its threads, the right half the rest; other ranges split
// serially, handing their threads to both halves in turn. The two halves share no record: the
// right half works on its own copy of the constants (a record's link count and block flag are
// not atomic), and the join runs after both have ended. The values do not depend on the
// threads, the splitting and its products being the same.
#include "number/chudnovskyseries.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/threadpool.h"
#include "core/vrstruct.h"
#include "number/exactsplit.h"
#include "number/multiplysum.h"
#include "number/parallelwork.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace vastreal_internal;

namespace {

// The longest range tried in exact integers: products of up to a few hundred limbs.
constexpr uint32_t EXACTTERMS = 128;
// The shortest range whose halves run at once: each half a few milliseconds of products, far
// beyond the cost of a task.
constexpr uint32_t PARALLELTERMS = 1024;
static_assert(PARALLELTERMS > EXACTTERMS, "exact ranges stay on one thread");

void noprogress(uint32_t) {}

// T, Q and P of the 1 to LEAFTERMS terms n1 .. n2 - 1, the definitions written out.
void leaf(const seriesconstants& k, uint32_t n1, uint32_t n2, vastreal& t, vastreal& q,
          vastreal* p) {
  const uint32_t n = n1;
  switch (n2 - n1) {
  case 1: {
    vastreal p0 = termp(k, n);
    t = terma(k, n) * p0;
    q = termq(k, n);
    if (p) *p = p0;
    break;
  }
  case 2: {
    vastreal p0 = termp(k, n), q1 = termq(k, n + 1);
    vastreal p01 = p0 * termp(k, n + 1);
    t = (q1 * terma(k, n)) * p0 + terma(k, n + 1) * p01;
    q = termq(k, n) * q1;
    if (p) *p = p01;
    break;
  }
  case 3: {
    vastreal p0 = termp(k, n), q1 = termq(k, n + 1), q2 = termq(k, n + 2);
    vastreal p01 = p0 * termp(k, n + 1);
    vastreal p012 = p01 * termp(k, n + 2);
    t = ((terma(k, n) * p0) * q1) * q2 + (terma(k, n + 1) * p01) * q2 + terma(k, n + 2) * p012;
    q = (termq(k, n) * q1) * q2;
    if (p) *p = p012;
    break;
  }
  case 4: {
    vastreal p0 = termp(k, n), q1 = termq(k, n + 1), q2 = termq(k, n + 2), q3 = termq(k, n + 3);
    vastreal p01 = p0 * termp(k, n + 1);
    vastreal p012 = p01 * termp(k, n + 2);
    vastreal p0123 = p012 * termp(k, n + 3);
    t = (((terma(k, n) * p0) * q1) * q2) * q3 + ((terma(k, n + 1) * p01) * q2) * q3 +
        (terma(k, n + 2) * p012) * q3 + terma(k, n + 3) * p0123;
    q = ((termq(k, n) * q1) * q2) * q3;
    if (p) *p = p0123;
    break;
  }
  }
}

// The limbs of the values of the terms n1 .. n2 - 1 at precision prec at most: those of Q, or
// prec (T exceeds Q by a limb or two, P falls short of it).
uint64_t rangelimbs(uint32_t n1, uint32_t n2, uint32_t prec) {
  const double perterm = (std::log(static_cast<double>(SERIESC)) +
                          3 * std::log(static_cast<double>(n2))) /
                         std::log(static_cast<double>(Base));
  return std::min<uint64_t>(prec, static_cast<uint64_t>(perterm * (n2 - n1)) + 4);
}

// The range n1 .. n2 - 1 on threads threads (at least 1).
void split(const seriesconstants& k, uint32_t n1, uint32_t n2, vastreal& t, vastreal& q,
           vastreal* p, seriesprogress progress, uint32_t threads) {
  // Short ranges in exact integers while they fit the precision of the constants; the products
  // of handles below give the same values.
  if (n2 - n1 <= EXACTTERMS && exactsplit(n1, n2, k.one.vr->prec, t, q, p, progress)) return;
  if (n2 - n1 <= LEAFTERMS) {
    leaf(k, n1, n2, t, q, p);
    progress(LEAFUNITS[n2 - n1]);
    return;
  }
  const uint32_t mid = static_cast<uint32_t>((uint64_t{n1} + n2) / 2);
  vastreal t1, q1, p1, t2, q2, p2;
  vastreal* rightp = p ? &p2 : nullptr;
  if (threads > 1 && n2 - n1 >= PARALLELTERMS &&
      inmemorywork(rangelimbs(n1, n2, k.one.vr->prec))) {
    // The left half forms P as well: it takes the larger part of an odd count.
    const uint32_t leftthreads = threads - threads / 2;
    const seriesconstants own = copyseriesconstants(k);
    parallelinvoke(
        [&] { split(k, n1, mid, t1, q1, &p1, progress, leftthreads); },
        [&] { split(own, mid, n2, t2, q2, rightp, progress, threads / 2); });
  } else {
    split(k, n1, mid, t1, q1, &p1, progress, threads);
    split(k, mid, n2, t2, q2, rightp, progress, threads);
  }
  // P = P1 P2 in the batch of T and Q where that pays: P1's transform serves both.
  multiplysum(q2, t1, p1, t2, q1, t, &q, &p2, p);
  progress(n2 - n1);
}

} // namespace

seriesconstants vastreal_internal::makeseriesconstants(uint32_t precision) {
  seriesconstants k;
  k.a = vastreal(static_cast<int32_t>(SERIESA));
  k.b = vastreal(static_cast<int32_t>(SERIESB));
  k.c = vastreal(SERIESCFACTOR1) * vastreal(SERIESCFACTOR2);
  k.one = vastreal(1);
  k.two = vastreal(2);
  k.five = vastreal(5);
  k.six = vastreal(6);
  if (precision != EXACT)
    for (vastreal* x : {&k.a, &k.b, &k.c, &k.one, &k.two, &k.five, &k.six}) x->precision(precision);
  return k;
}

seriesconstants vastreal_internal::copyseriesconstants(const seriesconstants& k) {
  seriesconstants own = k;
  for (vastreal* x : {&own.a, &own.b, &own.c, &own.one, &own.two, &own.five, &own.six})
    x->makeunique();
  return own;
}

vastreal vastreal_internal::terma(const seriesconstants& k, uint32_t n) {
  if (n == 0) return k.a;
  vastreal x = k.b * vastreal(n) + k.a;
  if (n % 2 == 1) x.sign(-1);
  return x;
}

vastreal vastreal_internal::termp(const seriesconstants& k, uint32_t n) {
  if (n == 0) return k.one;
  const vastreal m(n);
  return ((k.six * m - k.one) * (k.two * m - k.one)) * (k.six * m - k.five);
}

vastreal vastreal_internal::termq(const seriesconstants& k, uint32_t n) {
  if (n == 0) return k.one;
  const vastreal m(n);
  return ((k.c * m) * m) * m;
}

void vastreal_internal::seriessplit(const seriesconstants& k, uint32_t n1, uint32_t n2, vastreal& t, vastreal& q,
                 vastreal* p, seriesprogress progress) {
  vrassert(n1 != n2, SOURCE_VRFUNC, "N1 != N2");
  split(k, n1, n2, t, q, p, progress ? progress : noprogress, poolthreads());
}
