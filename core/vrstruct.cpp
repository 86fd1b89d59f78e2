// The number record: construction, the zero record, comparison, the count of agreeing leading
// limbs and the count of trailing zero limbs. Limbs are read in chunks of at most Blocksize
// words, one chunk of each store out at a time; records are never modified here.
#include "core/vrstruct.h"

#include "config/assertion.h"
#include "config/settings.h"

#include <algorithm>

namespace vastreal_internal {

int32_t exponentinrange(int64_t e) {
  vrassert(e <= MAXEXPONENT, SOURCE_VRSTRUCT, "exponent overflow");
  vrassert(e >= -MAXEXPONENT, SOURCE_VRSTRUCT, "exponent underflow");
  return static_cast<int32_t>(e);
}

vrstruct::vrstruct(uint32_t size, uint64_t* init, int32_t location, bool zerofill, int32_t sign,
                   int64_t exp, uint32_t prec)
    : datastore(size, init, location, zerofill), sign(sign), exp(exponentinrange(exp)),
      prec(prec) {}

vrstruct::vrstruct(vrstruct& source, uint32_t count, int32_t location, uint32_t newsize)
    : datastore(source, count, location, newsize), sign(source.sign), exp(source.exp),
      prec(source.prec), base(source.base) {}

vrstruct::vrstruct(datastore&& store, int32_t sign, int64_t exp, uint32_t prec)
    : datastore(std::move(store)), sign(sign), exp(exponentinrange(exp)), prec(prec) {}

vrstruct* zerorecord() {
  return new vrstruct(0, nullptr, AUTOMATIC, false, 0, 0, EXACT);
}

namespace {

// The first index in [from, to) at which a and b differ, or to; both stores hold at least to
// words. order receives -1 or 1 as a's limb there is below or above b's (0 if none differs).
uint32_t firstdifference(datastore* a, datastore* b, uint32_t from, uint32_t to, int32_t& order) {
  order = 0;
  for (uint32_t k = from; k < to;) {
    const uint32_t n = std::min(to - k, Blocksize);
    const uint64_t* x = a->fetchblock(k, n);
    const uint64_t* y = b->fetchblock(k, n);
    uint32_t i = 0;
    while (i < n && x[i] == y[i]) ++i;
    if (i < n) order = x[i] < y[i] ? -1 : 1;
    a->dropblock();
    b->dropblock();
    if (i < n) return k + i;
    k += n;
  }
  return to;
}

// The first index in [from, to) holding a non-zero limb, or to.
uint32_t firstnonzero(datastore* a, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k < to;) {
    const uint32_t n = std::min(to - k, Blocksize);
    const uint64_t* x = a->fetchblock(k, n);
    uint32_t i = 0;
    while (i < n && x[i] == 0) ++i;
    a->dropblock();
    if (i < n) return k + i;
    k += n;
  }
  return to;
}

inline int32_t absolutevalue(int32_t sign) {
  return sign < 0 ? -sign : sign;
}

} // namespace

int32_t compare(vrstruct* a, vrstruct* b, bool absolute) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  if (a == b) return 0;

  // 1. Signs.
  const int32_t s = absolute ? absolutevalue(a->sign) : a->sign;
  const int32_t t = absolute ? absolutevalue(b->sign) : b->sign;
  if (s < t) return -1;
  if (s > t) return 1;

  // 2. Exponents: with leading limbs non-zero, the higher exponent is the larger magnitude.
  if (a->exp != b->exp) return a->exp < b->exp ? -s : s;

  // 3. Limbs over the shorter length, then the longer record is the larger magnitude.
  const uint32_t shorter = std::min(a->size, b->size);
  int32_t order;
  firstdifference(a, b, 0, shorter, order);
  if (order != 0) return order * s;
  if (a->size == b->size) return 0;
  return a->size > b->size ? s : -s;
}

int32_t equaldigits(vrstruct* a, vrstruct* b) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  // 1. Cases decided without limbs.
  if (a->sign != b->sign) return 0;
  if (a->sign == 0) return static_cast<int32_t>(EXACT);
  if (a->exp != b->exp) return 0;
  if (a == b) return static_cast<int32_t>(a->prec);

  // 2. The first differing limb over the shorter length.
  const uint32_t shorter = std::min(a->size, b->size);
  int32_t order;
  const uint32_t i = firstdifference(a, b, 0, shorter, order);
  if (i < shorter) return static_cast<int32_t>(i);

  // 3. The shorter is a prefix: it stands for zeros up to its precision, so the longer one's
  // extra limbs agree until the first non-zero one, within that bound.
  const uint32_t bound = std::max(std::min(b->prec, a->size), std::min(a->prec, b->size));
  vrstruct* longer = a->size > b->size ? a : b;
  const uint32_t end = std::min(longer->size, bound);
  if (shorter < end) {
    const uint32_t j = firstnonzero(longer, shorter, end);
    if (j < end) return static_cast<int32_t>(j);
  }

  // 4. All meaningful limbs agree.
  return static_cast<int32_t>(std::min(a->prec, b->prec));
}

uint32_t trailingzeros(datastore* a, uint32_t n) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  const uint32_t end = std::min(n, a->size);
  uint32_t zeros = 0;
  for (uint32_t k = end; k > 0;) {
    const uint32_t m = std::min(k, Blocksize);
    k -= m;
    const uint64_t* x = a->fetchblock(k, m);
    uint32_t i = m;
    while (i > 0 && x[i - 1] == 0) --i;
    a->dropblock();
    zeros += m - i;
    if (i > 0) break;
  }
  return zeros;
}

} // namespace vastreal_internal
