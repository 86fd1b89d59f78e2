// Test helpers for number records: building records from limb lists, reading their limbs back,
// their values as GMP integers, snapshots for bit-identical comparison, and the normalisation
// invariants. Limbs are listed most significant first, as records store them.
#pragma once

#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

// An mpz_t that clears itself.
struct gmpint {
  mpz_t v;
  gmpint() { mpz_init(v); }
  ~gmpint() { mpz_clear(v); }
  gmpint(const gmpint&) = delete;
  gmpint& operator=(const gmpint&) = delete;
};

// Writes words into a store through the block protocol, in chunks of Blocksize.
inline void writewords(datastore* a, uint32_t start, const std::vector<uint64_t>& words) {
  const uint32_t count = static_cast<uint32_t>(words.size());
  for (uint32_t k = 0; k < count;) {
    const uint32_t n = std::min(count - k, Blocksize);
    uint64_t* d = a->prepareblock(start + k, n);
    std::copy(words.begin() + k, words.begin() + k + n, d);
    a->storeblock();
    k += n;
  }
}

// The words [start, start + count) of a store (count ALLWORDS: up to its end).
inline std::vector<uint64_t> readwords(datastore* a, uint32_t start = 0,
                                       uint32_t count = ALLWORDS) {
  if (count == ALLWORDS) count = a->size - start;
  std::vector<uint64_t> words(count);
  for (uint32_t k = 0; k < count;) {
    const uint32_t n = std::min(count - k, Blocksize);
    const uint64_t* s = a->fetchblock(start + k, n);
    std::copy(s, s + n, words.begin() + k);
    a->dropblock();
    k += n;
  }
  return words;
}

// A new record (linkcount 1) with these limbs, taken as given, in location (AUTOMATIC: by size).
inline vrstruct* makerecord(int32_t sign, int32_t exp, const std::vector<uint64_t>& limbs,
                            uint32_t prec = EXACT, int32_t location = AUTOMATIC) {
  vrstruct* r =
      new vrstruct(static_cast<uint32_t>(limbs.size()), nullptr, location, false, sign, exp, prec);
  writewords(r, 0, limbs);
  return r;
}

// Ends one sharer of a record; the last one destroys it.
inline void release(vrstruct* r) {
  if (r && --r->linkcount == 0) delete r;
}

// Everything a record shows: compared field by field for bit-identical results.
struct recordimage {
  int32_t sign = 0;
  int32_t exp = 0;
  uint32_t prec = EXACT;
  int32_t location = MEMORY;
  std::vector<uint64_t> limbs;
  bool operator==(const recordimage&) const = default;
};

inline recordimage imageof(vrstruct* r) {
  return {r->sign, r->exp, r->prec, r->location, readwords(r)};
}

inline std::string describe(const recordimage& r) {
  std::ostringstream s;
  s << "sign " << r.sign << " exp " << r.exp << " prec " << r.prec << " location " << r.location
    << " size " << r.limbs.size() << " limbs";
  const size_t shown = std::min<size_t>(r.limbs.size(), 6);
  for (size_t i = 0; i < shown; ++i) s << ' ' << r.limbs[i];
  if (shown < r.limbs.size()) s << " ... " << r.limbs.back();
  return s.str();
}

inline std::ostream& operator<<(std::ostream& s, const recordimage& r) {
  return s << describe(r);
}

// Base^(2^j) for j = 0, 1, ..., made on demand (for the current Base).
class basepowers {
public:
  const mpz_t& operator[](size_t j) {
    while (powers.size() <= j) {
      powers.emplace_back();
      if (powers.size() == 1)
        mpz_set_ui(powers.back().v, Base);
      else
        mpz_mul(powers.back().v, powers[powers.size() - 2].v, powers[powers.size() - 2].v);
    }
    return powers[j].v;
  }

private:
  std::deque<gmpint> powers;
};

// The exponent j of the largest power of two 2^j below n (n > 1).
inline size_t lowsplit(size_t n) {
  size_t j = 0;
  while ((size_t{2} << j) < n) ++j;
  return j;
}

// out = the limbs v[0..n) as an integer, sum v[i] Base^(n-1-i). The low part is split off at the
// largest power of two below n, so only the powers Base^(2^j) are needed.
inline void limbstompz(mpz_t out, const uint64_t* v, size_t n, basepowers& powers) {
  if (n <= 32) {
    mpz_set_ui(out, 0);
    for (size_t i = 0; i < n; ++i) {
      mpz_mul_ui(out, out, Base);
      mpz_add_ui(out, out, v[i]);
    }
    return;
  }
  const size_t j = lowsplit(n), low = size_t{1} << j;
  gmpint lowpart;
  limbstompz(out, v, n - low, powers);
  limbstompz(lowpart.v, v + n - low, low, powers);
  mpz_mul(out, out, powers[j]);
  mpz_add(out, out, lowpart.v);
}

// v[0..n) = the limbs of x, most significant first, with leading zeros; requires
// 0 <= x < Base^n.
inline void mpztolimbs(uint64_t* v, const mpz_t x, size_t n, basepowers& powers) {
  if (n <= 32) {
    gmpint q;
    mpz_set(q.v, x);
    for (size_t i = n; i > 0; --i) v[i - 1] = mpz_tdiv_q_ui(q.v, q.v, Base);
    return;
  }
  const size_t j = lowsplit(n), low = size_t{1} << j;
  gmpint q, r;
  mpz_tdiv_qr(q.v, r.v, x, powers[j]);
  mpztolimbs(v, q.v, n - low, powers);
  mpztolimbs(v + n - low, r.v, low, powers);
}

// The limbs of |x| without leading zeros.
inline std::vector<uint64_t> mpztolimbs(const mpz_t x) {
  gmpint m;
  mpz_abs(m.v, x);
  // Base > 2^(bits of Base - 1), so this many limbs always suffice.
  basepowers powers;
  const size_t basebits = mpz_sizeinbase(powers[0], 2) - 1;
  const size_t n = mpz_sizeinbase(m.v, 2) / basebits + 1;
  std::vector<uint64_t> limbs(n);
  mpztolimbs(limbs.data(), m.v, n, powers);
  const auto first = std::find_if(limbs.begin(), limbs.end(), [](uint64_t l) { return l != 0; });
  limbs.erase(limbs.begin(), first);
  return limbs;
}

// out = the record's value in units of Base^unit: sign * mantissa * Base^(exp - size - unit).
// Requires exp - size >= unit (no limb below the unit).
inline void scaledvalue(mpz_t out, vrstruct* r, int64_t unit) {
  std::vector<uint64_t> limbs = readwords(r);
  basepowers powers;
  limbstompz(out, limbs.data(), limbs.size(), powers);
  const int64_t shift = int64_t(r->exp) - int64_t(limbs.size()) - unit;
  gmpint scale;
  mpz_ui_pow_ui(scale.v, Base, static_cast<unsigned long>(shift));
  mpz_mul(out, out, scale.v);
  if (r->sign < 0) mpz_neg(out, out);
}

// The invariants of every record an operation returns: zero is sign 0, size 0, exp 0, prec EXACT;
// otherwise sign +-1, every limb below Base, leading and last limbs non-zero, size <= prec; and
// the location is the one chosen by size. No block is out.
inline testing::AssertionResult isnormalised(vrstruct* r) {
  if (r == nullptr) return testing::AssertionFailure() << "null record";
  if (r->gotdata) return testing::AssertionFailure() << "a block is out";
  const int32_t bysize = r->size > Memorytreshold ? DISK : MEMORY;
  if (r->location != bysize)
    return testing::AssertionFailure() << "location " << r->location << " for size " << r->size;
  if (r->sign == 0) {
    if (r->size != 0 || r->exp != 0 || r->prec != EXACT)
      return testing::AssertionFailure()
             << "zero with size " << r->size << " exp " << r->exp << " prec " << r->prec;
    return testing::AssertionSuccess();
  }
  if (r->sign != 1 && r->sign != -1) return testing::AssertionFailure() << "sign " << r->sign;
  if (r->size == 0) return testing::AssertionFailure() << "non-zero sign with no limbs";
  if (r->size > r->prec)
    return testing::AssertionFailure() << "size " << r->size << " above prec " << r->prec;
  const std::vector<uint64_t> limbs = readwords(r);
  if (limbs.front() == 0) return testing::AssertionFailure() << "leading limb 0";
  if (limbs.back() == 0) return testing::AssertionFailure() << "trailing limb 0";
  for (size_t i = 0; i < limbs.size(); ++i)
    if (limbs[i] >= Base)
      return testing::AssertionFailure() << "limb " << i << " = " << limbs[i] << " >= Base";
  return testing::AssertionSuccess();
}
