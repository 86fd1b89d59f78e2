// The number handle: construction from machine numbers, sharing and copy on write, the
// accessors and setters, number files, and the arithmetic and comparison operators.
// The handle counts precision and exponent in digits; the record counts them in limbs. EXACT is
// the same value in both and never converted.
#include "number/vastreal.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/addsub.h"
#include "core/multiply.h"
#include "core/numberfile.h"
#include "core/vrstruct.h"
#include "storage/workspace.h"

#include <algorithm>
#include <cmath>

using namespace vastreal_internal;

namespace {

inline constexpr uint32_t DOUBLELIMBS = 4;  // limbs produced from a double, at most
inline constexpr uint32_t INTEGERLIMBS = 2; // limbs of a 64-bit magnitude: every Base is above 2^58
inline constexpr uint32_t TODOUBLELIMBS = 3; // limbs read for a double: over 116 bits

// A precision in digits as limbs: EXACT stays, anything else is rounded up to whole limbs. A
// precision beyond maxprecision () would come back from precision () wrapped: it stops.
uint32_t limbsfordigits(uint32_t digits) {
  if (digits == EXACT) return EXACT;
  vrassert(digits <= maxprecision(), SOURCE_VASTREAL, "precision <= maxprecision ()");
  return static_cast<uint32_t>((uint64_t{digits} + Basedigits - 1) / Basedigits);
}

// A record over the first count of the given limbs (at most DOUBLELIMBS) without their trailing
// zeros; limbs[0] is not zero.
vrstruct* recordoflimbs(const uint64_t* limbs, uint32_t count, int32_t location, int32_t sign,
                        int32_t exp, uint32_t prec) {
  while (limbs[count - 1] == 0) --count;
  uint64_t* words = wordalloc(count);
  copywords(words, limbs, count);
  return new vrstruct(count, words, location, true, sign, exp, prec);
}

// An integer of magnitude m: its limbs are its digits in radix Base, and it is cut to the
// precision when one is given (-1 means the default, exact; 0 is no precision).
vrstruct* integerrecord(int32_t sign, uint64_t m, uint32_t precision, int32_t location) {
  vrassert(precision != 0, SOURCE_VASTREAL, "precision != 0");
  if (m == 0) return zerorecord();
  uint64_t digits[INTEGERLIMBS];
  uint32_t n = 0;
  for (uint64_t rest = m; rest != 0; rest /= Base) digits[n++] = rest % Base;
  uint64_t limbs[INTEGERLIMBS];
  for (uint32_t i = 0; i < n; ++i) limbs[i] = digits[n - 1 - i];
  const uint32_t prec = precision == ALLWORDS ? EXACT : limbsfordigits(precision);
  return recordoflimbs(limbs, std::min(n, prec), location, sign, static_cast<int32_t>(n), prec);
}

uint64_t magnitude(long v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

int32_t signof(long v) {
  return v < 0 ? -1 : 1;
}

// x * base^k, with the power divided out for negative k.
double scale(double x, double base, int64_t k) {
  return k >= 0 ? x * std::pow(base, k) : x / std::pow(base, -k);
}

// The number of radix digits of v minus one (v > 0).
int32_t digitsafterfirst(uint64_t v) {
  int32_t s = 0;
  for (; v >= Basedigit; v /= Basedigit) ++s;
  return s;
}

void release(vrstruct*& vr) {
  if (vr && --vr->linkcount == 0) delete vr;
  vr = nullptr;
}

} // namespace

vastreal::vastreal(int value, uint32_t precision, int32_t location)
    : vr(integerrecord(signof(value), magnitude(value), precision, location)) {}

vastreal::vastreal(long value, uint32_t precision, int32_t location)
    : vr(integerrecord(signof(value), magnitude(value), precision, location)) {}

vastreal::vastreal(unsigned value, uint32_t precision, int32_t location)
    : vr(integerrecord(1, value, precision, location)) {}

vastreal::vastreal(unsigned long value, uint32_t precision, int32_t location)
    : vr(integerrecord(1, value, precision, location)) {}

vastreal::vastreal(double value, uint32_t precision, int32_t location) {
  vrassert(std::isfinite(value), SOURCE_VASTREAL, "std::isfinite (value)");
  vrassert(precision != 0, SOURCE_VASTREAL, "precision != 0");
  if (value == 0) {
    vr = zerorecord();
    return;
  }
  const int32_t sign = value < 0 ? -1 : 1;
  double x = value < 0 ? -value : value;
  const double base = static_cast<double>(Base);

  // 1. The exponent from the logarithm, then x scaled into [1, Base), in two factors so that
  // neither power leaves the range of a double. Near a power of Base the estimate can be one off
  // either way, so the scaled value is checked and the exponent corrected.
  int32_t e = static_cast<int32_t>(std::floor(std::log(x) / std::log(base)));
  const int32_t half = e / 2;
  x = scale(scale(x, base, -half), base, half - e);
  if (x >= base) {
    x /= base;
    ++e;
  } else if (x < 1) {
    x *= base;
    --e;
  }

  // 2. Up to four limbs. No double lies between Base and its nearest double, so x < base keeps
  // every limb below Base; the bound only guards the conversion.
  uint64_t limbs[DOUBLELIMBS];
  uint32_t count = 0;
  while (count < DOUBLELIMBS && x > 0) {
    const double whole = std::floor(x);
    limbs[count++] = whole >= base ? Base - 1 : std::min(static_cast<uint64_t>(whole), Base - 1);
    x = (x - whole) * base;
  }

  // 3. Precision: by default the digits a double carries, counted from the first limb's first
  // digit.
  uint32_t prec;
  if (precision == ALLWORDS) {
    const int32_t j = static_cast<int32_t>(std::log(9e15) / std::log(double(Basedigit)));
    const int32_t s = digitsafterfirst(limbs[0]);
    prec = static_cast<uint32_t>(j - s + 2 * Basedigits - 1) / static_cast<uint32_t>(Basedigits);
  } else {
    prec = limbsfordigits(precision);
  }
  vr = recordoflimbs(limbs, std::min(count, prec), location, sign, e + 1, prec);
}

uint32_t maxprecision() {
  const uint32_t b = static_cast<uint32_t>(Basedigits);
  return (ALLWORDS - 1) / b * b;
}

uint32_t finiteprecision(uint64_t digits) {
  vrassert(digits <= maxprecision(), SOURCE_VASTREAL, "precision <= maxprecision ()");
  return digits == EXACT ? EXACT + 1 : static_cast<uint32_t>(digits);
}

vastreal::operator double() const {
  if (!vr || vr->sign == 0) return 0;
  checkbase(vr, SOURCE_VASTREAL);
  const uint32_t n = std::min({vr->size, vr->prec, TODOUBLELIMBS});
  const double base = static_cast<double>(Base);
  const uint64_t* limbs = vr->fetchblock(0, n);
  double m = 0; // the leading limbs as a value in [1, Base)
  for (uint32_t i = n; i-- > 0;) m = m / base + static_cast<double>(limbs[i]);
  vr->dropblock();
  // m * Base^(exp - 1), in two factors so that no partial power leaves the range of a double
  // unless the result does.
  const int64_t k = int64_t{vr->exp} - 1;
  const double x = scale(scale(m, base, k / 2), base, k - k / 2);
  return vr->sign < 0 ? -x : x;
}

vastreal::vastreal(const vastreal& other) noexcept : vr(other.vr) {
  if (vr) ++vr->linkcount;
}

vastreal& vastreal::operator=(const vastreal& other) noexcept {
  if (vr == other.vr) return *this;
  release(vr);
  vr = other.vr;
  if (vr) ++vr->linkcount;
  return *this;
}

vastreal& vastreal::operator=(vastreal&& other) noexcept {
  if (this == &other) return *this;
  release(vr);
  vr = other.vr;
  other.vr = nullptr;
  return *this;
}

vastreal::~vastreal() {
  release(vr);
}

void vastreal::makeunique() {
  if (!vr || vr->linkcount <= 1) return;
  --vr->linkcount;
  vr = new vrstruct(*vr, ALLWORDS, AUTOMATIC, ALLWORDS);
}

int32_t vastreal::sign() const {
  return vr ? vr->sign : 0;
}

void vastreal::sign(int32_t s) {
  if (!vr || s == vr->sign) return;
  makeunique();
  vr->sign = s;
}

int64_t vastreal::exponent() const {
  return vr ? int64_t{vr->exp} * Basedigits : 0;
}

void vastreal::exponent(int64_t e) {
  if (!vr || vr->sign == 0) return;
  const int32_t q = exponentinrange(e / Basedigits);
  if (q == vr->exp) return;
  makeunique();
  vr->exp = q;
}

uint32_t vastreal::precision() const {
  if (!vr) return 0;
  if (vr->prec == EXACT) return EXACT;
  // A sum's carry can take a record a limb or so beyond the largest precision argument: such a
  // precision reads as the largest (never wrapped).
  const uint64_t digits = uint64_t{vr->prec} * static_cast<uint32_t>(Basedigits);
  return static_cast<uint32_t>(std::min<uint64_t>(digits, maxprecision()));
}

void vastreal::precision(uint32_t p) {
  if (!vr || vr->sign == 0) return;
  vrassert(p != 0, SOURCE_VASTREAL, "p != 0");
  const uint32_t q = limbsfordigits(p);
  if (q == vr->prec) return;
  if (vr->linkcount > 1) {
    // Copy only the limbs that survive the truncation.
    uint32_t count = ALLWORDS;
    if (vr->size > q) count = q - trailingzeros(vr, q);
    --vr->linkcount;
    vr = new vrstruct(*vr, count, AUTOMATIC, count);
  } else if (vr->size > q) {
    vr->resize(q - trailingzeros(vr, q));
  }
  vr->prec = q;
}

int32_t vastreal::location() const {
  return vr ? vr->location : MEMORY;
}

void vastreal::location(int32_t l) {
  if (!vr) return;
  if (l == AUTOMATIC) l = vr->size > Memorytreshold ? DISK : MEMORY;
  if (l == vr->location) return;
  makeunique();
  vr->changelocation(l);
}

void vastreal::loadfrom(const char* name) {
  *this = vastreal(readfile(name));
}

void vastreal::storeto(const char* name) {
  if (!vr) return;
  checkbase(vr, SOURCE_VASTREAL);
  makeunique();
  writefile(vr, name);
  vr = nullptr;
}

vastreal& vastreal::operator++() {
  return *this = *this + vastreal(1);
}

vastreal& vastreal::operator--() {
  return *this = *this - vastreal(1);
}

vastreal operator+(const vastreal& d1, const vastreal& d2) {
  checkbase(d1.vr, SOURCE_VASTREAL);
  checkbase(d2.vr, SOURCE_VASTREAL);
  return vastreal(addsub(d1.vr, d2.vr, false));
}

vastreal operator-(const vastreal& d1, const vastreal& d2) {
  checkbase(d1.vr, SOURCE_VASTREAL);
  checkbase(d2.vr, SOURCE_VASTREAL);
  return vastreal(addsub(d1.vr, d2.vr, true));
}

vastreal operator-(const vastreal& d) {
  checkbase(d.vr, SOURCE_VASTREAL);
  vrstruct* r = new vrstruct(*d.vr, ALLWORDS, AUTOMATIC, ALLWORDS);
  r->sign = -r->sign;
  return vastreal(r);
}

vastreal operator+(const vastreal& d) {
  return d;
}

vastreal operator*(const vastreal& d1, const vastreal& d2) {
  vrassert(d1.vr != nullptr, SOURCE_VASTREAL, "d1.vr");
  vrassert(d2.vr != nullptr, SOURCE_VASTREAL, "d2.vr");
  checkbase(d1.vr, SOURCE_VASTREAL);
  checkbase(d2.vr, SOURCE_VASTREAL);
  vrstruct* a = d1.vr;
  vrstruct* b = d2.vr;
  // The shorter operand decides: one limb, then up to SHORTMULTIPLYLIMIT limbs (d1 when the
  // sizes are equal), else the transform.
  if (a->size <= 1) return vastreal(multiplylimb(b, a));
  if (b->size <= 1) return vastreal(multiplylimb(a, b));
  if (a->size <= SHORTMULTIPLYLIMIT && b->size >= a->size) return vastreal(shortmultiply(b, a));
  if (b->size <= SHORTMULTIPLYLIMIT) return vastreal(shortmultiply(a, b));
  return vastreal(multiply(a, b));
}

vastreal operator/(const vastreal& d1, const vastreal& d2) {
  vrassert(d1.vr != nullptr, SOURCE_VASTREAL, "d1.vr");
  vrassert(d2.vr != nullptr, SOURCE_VASTREAL, "d2.vr");
  checkbase(d1.vr, SOURCE_VASTREAL);
  checkbase(d2.vr, SOURCE_VASTREAL);
  if (d2.vr->size <= 1) return vastreal(dividelimb(d1.vr, d2.vr));
  if (d1.vr->sign == 0) return vastreal(zerorecord());
  // The reciprocal to the precision of the less precise operand; EXACT ranks above every
  // finite precision, and two exact operands give the reciprocal no precision to stop at.
  const uint32_t p1 = d1.precision();
  const uint32_t p2 = d2.precision();
  const uint32_t p = p1 == EXACT ? p2 : p2 == EXACT ? p1 : std::min(p1, p2);
  vrassert(p != EXACT, SOURCE_VASTREAL, "d1.vr->prec != EXACT || d2.vr->prec != EXACT");
  return d1 * inverseroot(d2, 1, p);
}

namespace {

int32_t comparehandles(const vastreal& d1, const vastreal& d2) {
  checkbase(d1.vr, SOURCE_VASTREAL);
  checkbase(d2.vr, SOURCE_VASTREAL);
  return compare(d1.vr, d2.vr, false);
}

} // namespace

bool operator<(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) < 0;
}
bool operator>(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) > 0;
}
bool operator<=(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) <= 0;
}
bool operator>=(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) >= 0;
}
bool operator==(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) == 0;
}
bool operator!=(const vastreal& d1, const vastreal& d2) {
  return comparehandles(d1, d2) != 0;
}
