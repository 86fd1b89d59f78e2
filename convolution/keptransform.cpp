// Kept transforms on the pass records of convolution.cpp: made, multiplied and carried per prime
// in the engine's pass order.
#include "convolution/keptransform.h"

#include "config/settings.h"
#include "convolution/convolution.h"
#include "convolution/pointwise.h"

#include <algorithm>

namespace vastreal_internal {

// The residue is taken from the limbs of a before the passes begin, and each prime's record is
// moved out before the next prime's is made. Where productchecks() gives no context, check stays
// empty and whatever is formed from this transform goes unchecked too.
template <class Engine>
keptransform<Engine>::keptransform(const Engine& engine, datastore* a, uint32_t count, uint64_t n)
    : engine(engine), n(n), check(productchecks()), columns(count) {
  if (check) residue = storeresidue(*check, a, count);
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    records[prime] = transformedrecord(engine, prime, a, count, n);
    moveout(records[prime].get());
  }
}

template <class Engine>
void keptransform<Engine>::checkproductof(const keptransform& x, const keptransform& y) {
  if (x.check && y.check) {
    check = x.check;
    // In multiplyby x is this object, so the old residue must be read as an argument before the
    // assignment replaces it; columns below relies on the same order.
    residue = checkmul(*check, x.residue, y.residue);
  } else {
    check.reset();
  }
  // Factors of 3 and 2 columns give a product of 4.
  columns = x.columns + y.columns - 1;
}

// The sum's columns are aligned at their most significant end: the one with fewer columns is
// scaled by Base to the power of the difference.
template <class Engine>
void keptransform<Engine>::addcheckof(const keptransform& x, const keptransform& y, int32_t sign) {
  const uint64_t termcolumns = x.columns + y.columns - 1;
  const uint64_t sumcolumns = std::max(columns, termcolumns);
  if (check && x.check && y.check) {
    const checkcontext& c = *check;
    // With 5 columns in the sum and 3 in the term, the sum is scaled by base^0 and the term by
    // base^2.
    const uint64_t sum = checkmul(c, residue, checkpow(c, c.base, sumcolumns - columns));
    const uint64_t term = checkmul(c, checkmul(c, x.residue, y.residue),
                                   checkpow(c, c.base, sumcolumns - termcolumns));
    // One correction by c.m suffices for reduced residues: with c.m = 7, sum = 2 and term = 5,
    // subtracting gives 2 + 7 - 5 = 4 and adding gives 7 - 7 = 0.
    residue = sign < 0 ? (sum >= term ? sum - term : sum + c.m - term)
                       : (sum + term >= c.m ? sum + term - c.m : sum + term);
  } else {
    // One unchecked term leaves the whole sum unchecked for good, since later terms find check
    // empty; columns is still kept up for the carry.
    check.reset();
  }
  columns = sumcolumns;
}

template <class Engine>
keptransform<Engine> keptransform<Engine>::times(const keptransform& y) const {
  // Starts with empty records and no check; checkproductof and the passes fill them.
  keptransform p(engine, n);
  p.checkproductof(*this, y);
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    p.records[prime] =
        productrecord(engine, prime, records[prime].get(), y.records[prime].get(), n);
    moveout(p.records[prime].get());
  }
  return p;
}

template <class Engine> void keptransform<Engine>::multiplyby(const keptransform& y) {
  checkproductof(*this, y);
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    multiplyrecords(engine, prime, records[prime].get(), y.records[prime].get(), n);
    moveout(records[prime].get());
  }
}

template <class Engine>
void keptransform<Engine>::accumulate(const keptransform& x, const keptransform& y, int32_t sign) {
  // Stays set whatever terms follow, so that the carry knows the sum may be negative.
  if (sign < 0) signedsum = true;
  addcheckof(x, y, sign);
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    datastore* acc = records[prime].get();
    datastore* fx = x.records[prime].get();
    datastore* fy = y.records[prime].get();
    const int32_t mode = sign < 0 ? -1 : 1;
    // Records in memory with threads to spare: all their words at once, in blocks among them.
    if (poolhasthreads() && acc->location == MEMORY && fx->location == MEMORY &&
        fy->location == MEMORY) {
      const auto length = static_cast<uint32_t>(n);
      modint* p = acc->fetchblock(0, length);
      const modint* q = fx->fetchblock(0, length);
      // A square has one store for both factors: it is fetched once here and, below, dropped once.
      const modint* r = fy == fx ? q : fy->fetchblock(0, length);
      pointwise(engine, prime, p, q, r, n, mode);
      injectproductfault(p, n);
      if (fy != fx) fy->dropblock();
      fx->dropblock();
      acc->storeblock();
      // Without this the block loop would add the same term a second time.
      continue;
    }
    // One block of each store out at a time (x and y may be one store).
    for (uint64_t position = 0; position < n; position += Blocksize) {
      const auto length = static_cast<uint32_t>(std::min<uint64_t>(Blocksize, n - position));
      const auto at = static_cast<uint32_t>(position);
      modint* p = acc->fetchblock(at, length);
      const modint* q = fx->fetchblock(at, length);
      const modint* r = fy == fx ? q : fy->fetchblock(at, length);
      engine.multiply(prime, p, q, r, length, mode);
      injectproductfault(p, length);
      if (fy != fx) fy->dropblock();
      fx->dropblock();
      acc->storeblock();
    }
  }
}

// The inverses overwrite the records in place, so they no longer hold transforms afterwards; hence
// the call on an rvalue only.
template <class Engine>
datastore* keptransform<Engine>::limbs(uint32_t resultsize, int32_t& indicator, bool& negative) && {
  for (int prime : Engine::PASSORDER) {
    engine.beginpass(prime);
    engine.inverse(prime, records[prime].get(), n);
    if (prime != 0) moveout(records[prime].get());
  }
  return carrypassresults(engine, records, resultsize, indicator, n, check, residue, columns,
                          signedsum, negative);
}

// Drops the sign: a negative sum would come back as its bare magnitude, so sums with a subtracted
// term need the other overload.
template <class Engine>
datastore* keptransform<Engine>::limbs(uint32_t resultsize, int32_t& indicator) && {
  bool negative = false;
  return std::move(*this).limbs(resultsize, indicator, negative);
}

// The member templates are defined in this unit, so an engine needs an instantiation here before
// other units can link against its kept transforms.
template class keptransform<primeengine>;
template class keptransform<doubleengine>;
template class keptransform<widedoubleengine>;

} // namespace vastreal_internal
