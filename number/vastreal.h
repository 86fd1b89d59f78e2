// vastreal: arbitrary-precision floating-point numbers in any radix from 2 to 36.
//
// A vastreal is a handle with value semantics over a shared, reference-counted number record;
// copying shares the record, setters copy a shared record first (copy on write), and operations
// never modify their operands. Precisions and exponents are counted in digits of the radix
// (Basedigit); EXACT marks exact numbers. A precision argument of -1 means the operation's
// default; a location argument of -1 lets the store choose (DISK above Memorytreshold limbs).
// Results are truncated at their precision, never rounded. A number holds limbs of the Base it
// was made in and stops with the assertion facility when used under another Base. A record's
// exponent in limbs lies within +-MAXEXPONENT; a result beyond it stops the process ("exponent
// overflow", or "exponent underflow" for a non-zero magnitude too small), it is never wrapped
// nor rounded to zero.
//
// Single-threaded: the radix, the settings, the shared workspace, the scratch-file counter and
// the function caches are globals without locks, so numbers must be used from one thread only.
//
// This header declares the handle and every public function of the number library, and nothing
// of the layers beneath (the record is only named); a program includes it and links the vastreal
// library. docs/API.md documents every declaration here. The mathematical functions that share
// a name with <cmath> are friends found through their vastreal argument only, so that calls on
// built-in numbers keep resolving to the standard functions.
#pragma once

#include "../config/precision.h"

#include <cstdint>
#include <iosfwd>

// The library's interface: what a shared build of the library exports (it hides the rest).
// The pragma does not reach friend declarations, which carry the attribute themselves.
#pragma GCC visibility push(default)
#define VASTREAL_FRIEND_EXPORT __attribute__((visibility("default")))

namespace vastreal_internal {
class vrstruct;
}

class vastreal {
public:
  vastreal_internal::vrstruct* vr = nullptr; // the shared record, or null

  constexpr vastreal() noexcept = default;
  vastreal(int value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(long value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(long long value, uint32_t precision = EXACT, int32_t location = -1)
      : vastreal(static_cast<long>(value), precision, location) {}
  vastreal(unsigned value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(unsigned long value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(unsigned long long value, uint32_t precision = EXACT, int32_t location = -1)
      : vastreal(static_cast<unsigned long>(value), precision, location) {}
  vastreal(double value, uint32_t precision = ALLWORDS, int32_t location = -1);
  vastreal(const char* text, uint32_t precision = ALLWORDS, int32_t location = -1);
  // Takes over a record whose linkcount already counts this handle.
  explicit vastreal(vastreal_internal::vrstruct* record) noexcept : vr(record) {}

  vastreal(const vastreal& other) noexcept;
  vastreal(vastreal&& other) noexcept : vr(other.vr) { other.vr = nullptr; }
  vastreal& operator=(const vastreal& other) noexcept;
  vastreal& operator=(vastreal&& other) noexcept;
  ~vastreal();

  // Makes the record private to this handle (copies it when shared).
  void makeunique();

  int32_t sign() const;
  void sign(int32_t s);
  // Digits, in 64 bits: a record's exponent in limbs times the digits per limb can pass 2^31.
  int64_t exponent() const;
  // Digits, truncated toward zero to whole limbs; outside the range of a record (MAXEXPONENT
  // limbs either way) the process stops ("exponent overflow").
  void exponent(int64_t e);
  uint32_t precision() const; // digits (at most maxprecision ()), or EXACT
  void precision(uint32_t p); // digits, or EXACT; lowering truncates
  int32_t location() const;
  void location(int32_t l);

  // Takes the number kept in the named number file (the file is taken over).
  void loadfrom(const char* name);
  // Writes the number to the named number file; the handle becomes null.
  void storeto(const char* name);

  vastreal& operator++();
  vastreal& operator--();
  vastreal& operator+=(const vastreal& d);
  vastreal& operator-=(const vastreal& d);
  vastreal& operator*=(const vastreal& d);
  vastreal& operator/=(const vastreal& d);

  // The value as a double, within a few units in its last place (0 for zero and below the
  // range of a double, infinity beyond it).
  explicit operator double() const;

  friend vastreal pow(vastreal x, unsigned n) VASTREAL_FRIEND_EXPORT;
  friend vastreal pow(vastreal x, unsigned long n) VASTREAL_FRIEND_EXPORT;
  friend vastreal pow(vastreal x, int n) VASTREAL_FRIEND_EXPORT;
  friend vastreal pow(vastreal x, long n) VASTREAL_FRIEND_EXPORT;
  friend vastreal pow(vastreal x, vastreal y) VASTREAL_FRIEND_EXPORT;
  friend vastreal sqrt(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal cbrt(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal log(vastreal x) VASTREAL_FRIEND_EXPORT;
  // Stops when e^x is beyond the exponent range (see the top).
  friend vastreal exp(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal sinh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal cosh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal tanh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal asinh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal acosh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal atanh(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal abs(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal floor(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal ceil(vastreal x) VASTREAL_FRIEND_EXPORT;
  friend vastreal modf(vastreal x, vastreal& integerpart) VASTREAL_FRIEND_EXPORT;
  friend vastreal fmod(vastreal x, vastreal y) VASTREAL_FRIEND_EXPORT;
};

// The largest finite precision in digits in the current radix: whole limbs whose digit count
// stays below ALLWORDS (2^32 - 1, the "default" of precision arguments). A larger precision
// given to a constructor or the precision setter stops the process.
uint32_t maxprecision();
// A computed finite precision of digits as a precision argument: digits, or digits + 1 when
// digits is EXACT (the same whole limbs: 2^31 - 1 is prime, so no Basedigits divides it), so
// that it is never taken for an exact number. requires digits <= maxprecision ().
uint32_t finiteprecision(uint64_t digits);

static_assert(sizeof(long) == sizeof(long long), "the 64-bit constructors take long");

vastreal operator+(const vastreal& d1, const vastreal& d2);
vastreal operator-(const vastreal& d1, const vastreal& d2);
vastreal operator-(const vastreal& d);
vastreal operator+(const vastreal& d);
vastreal operator*(const vastreal& d1, const vastreal& d2);
vastreal operator/(const vastreal& d1, const vastreal& d2);
bool operator<(const vastreal& d1, const vastreal& d2);
bool operator>(const vastreal& d1, const vastreal& d2);
bool operator<=(const vastreal& d1, const vastreal& d2);
bool operator>=(const vastreal& d1, const vastreal& d2);
bool operator==(const vastreal& d1, const vastreal& d2);
bool operator!=(const vastreal& d1, const vastreal& d2);

inline vastreal& vastreal::operator+=(const vastreal& d) {
  return *this = *this + d;
}
inline vastreal& vastreal::operator-=(const vastreal& d) {
  return *this = *this - d;
}
inline vastreal& vastreal::operator*=(const vastreal& d) {
  return *this = *this * d;
}
inline vastreal& vastreal::operator/=(const vastreal& d) {
  return *this = *this / d;
}

// Text: exponent notation by default; the fixednotation manipulator makes the next number (one
// number only) written to that stream positional. Output honours the stream's width, fill and
// adjustment and resets the width.
std::ostream& operator<<(std::ostream& out, const vastreal& d);
std::ostream& fixednotation(std::ostream& out);
std::istream& operator>>(std::istream& in, vastreal& x);

// Selects the radix (2..36) of every number made afterwards; numbers made before are invalid.
void selectbase(int32_t radix);

// u^(-1/n) to destprec digits (-1: u's precision), optionally from an initial guess accurate
// to initguessprec digits (-1: the guess's precision). u != 0; u > 0 for even n.
vastreal inverseroot(vastreal u, unsigned n, uint32_t destprec = ALLWORDS,
                     vastreal initguess = vastreal(), uint32_t initguessprec = ALLWORDS);
vastreal root(vastreal x, unsigned n);

// pi to the given number of digits (finite), extending a kept series on repeated calls.
vastreal pi(uint32_t precision);

vastreal agm(vastreal u, vastreal v);

#undef VASTREAL_FRIEND_EXPORT
#pragma GCC visibility pop
