// Kept transforms: an operand's transforms for every pass of one product engine, made once and
// multiplied with any number of others, so that an operand of several products (a Newton step's
// divisor, a node of a binary splitting) is transformed once.
//
// A kept transform owns one record of n words per prime (productengine.h): in memory, or in its
// scratch file once longer than Memorytreshold (moved out as soon as it is made, so that at most
// one such record is in memory at a time); all are freed with it.
//
//   withengine(n, columnbound(asize, std::min(bsize, csize)), false, [&](const auto& engine) {
//     const keptransform x(engine, a, asize, n);
//     datastore* ab = x.times(keptransform(engine, b, bsize, n)).limbs(resultsize, indicator);
//     datastore* ac = x.times(keptransform(engine, c, csize, n)).limbs(resultsize, indicator);
//   });
//
// requires the engine to serve n and the columns of every product and sum formed (as for
// convolution: n at least the columns of each product, n = 2^k or 3 * 2^k).
//
// A product of kept transforms is checked at its carry as convolution's are (productcheck.h):
// each kept transform holds its operand's residue, a product the product of its factors', a sum
// (accumulate) the signed sum of its terms' with their columns aligned at the top.
#pragma once

#include "convolution/productcheck.h"
#include "convolution/productengine.h"
#include "storage/datastore.h"

#include <cstdint>
#include <optional>

namespace vastreal_internal {

template <class Engine> class keptransform {
public:
  // The transforms of a's first count limbs followed by zeros up to n.
  keptransform(const Engine& engine, datastore* a, uint32_t count, uint64_t n);
  keptransform(keptransform&&) noexcept = default;
  keptransform& operator=(keptransform&&) noexcept = default;
  keptransform(const keptransform&) = delete;
  keptransform& operator=(const keptransform&) = delete;

  // The transform of the product of the two operands (word by word); this and y unchanged.
  // y may be this (a square).
  keptransform times(const keptransform& y) const;
  // this = this y word by word, in place (y unchanged, and not this).
  void multiplyby(const keptransform& y);
  // this += sign * x y word by word (sign 1 or -1): a sum of products, transformed back once.
  void accumulate(const keptransform& x, const keptransform& y, int32_t sign);
  // The first resultsize limbs of the product or sum (inverse transforms, columns, carry), as
  // convolution gives them: a new store of n words; indicator 1 if the final carry inserted a
  // leading limb. A sum with a subtracted term may be negative: its magnitude, negative set.
  // Consumes the kept transform.
  datastore* limbs(uint32_t resultsize, int32_t& indicator, bool& negative) &&;
  datastore* limbs(uint32_t resultsize, int32_t& indicator) &&;

  uint64_t length() const { return n; }

private:
  keptransform(const Engine& engine, uint64_t n) : engine(engine), n(n) {}

  // Takes the check of the product of this and y.
  void checkproductof(const keptransform& x, const keptransform& y);
  // Adds sign * x y to the check of this sum.
  void addcheckof(const keptransform& x, const keptransform& y, int32_t sign);

  Engine engine;
  uint64_t n;
  bool signedsum = false;
  passresults records;
  // The check: its context (none: unchecked), the residue of the operand or product, and the
  // number of its columns.
  std::optional<checkcontext> check;
  uint64_t residue = 0;
  uint64_t columns = 0;
};

} // namespace vastreal_internal
