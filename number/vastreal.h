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
// This header declares the handle and every public function of the number library; a program
// includes it and links the vastreal library.
#pragma once

#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"

#include <cstdint>
#include <iosfwd>

class vastreal {
public:
  vrstruct* vr = nullptr; // the shared record, or null

  constexpr vastreal() noexcept = default;
  vastreal(int value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(long value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(unsigned value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(unsigned long value, uint32_t precision = EXACT, int32_t location = -1);
  vastreal(double value, uint32_t precision = ALLWORDS, int32_t location = -1);
  vastreal(const char* text, uint32_t precision = ALLWORDS, int32_t location = -1);
  // Takes over a record whose linkcount already counts this handle.
  explicit vastreal(vrstruct* record) noexcept : vr(record) {}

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
};

// The largest finite precision in digits in the current radix: whole limbs whose digit count
// stays below ALLWORDS (2^32 - 1, the "default" of precision arguments). A larger precision
// given to a constructor or the precision setter stops the process.
uint32_t maxprecision();
// A computed finite precision of digits as a precision argument: digits, or digits + 1 when
// digits is EXACT (the same whole limbs: 2^31 - 1 is prime, so no Basedigits divides it), so
// that it is never taken for an exact number. requires digits <= maxprecision ().
uint32_t finiteprecision(uint64_t digits);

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

// Text: exponent notation by default; the fixednotation manipulator makes the next number (one
// number only) positional.
std::ostream& operator<<(std::ostream& out, const vastreal& d);
std::ostream& fixednotation(std::ostream& out);
std::istream& operator>>(std::istream& in, vastreal& x);

// u^(-1/n) to destprec digits (-1: u's precision), optionally from an initial guess accurate
// to initguessprec digits (-1: the guess's precision). u != 0; u > 0 for even n.
vastreal inverseroot(vastreal u, unsigned n, uint32_t destprec = ALLWORDS,
                     vastreal initguess = vastreal(), uint32_t initguessprec = ALLWORDS);
vastreal pow(vastreal x, unsigned n);
vastreal pow(vastreal x, unsigned long n);
vastreal pow(vastreal x, int n);
vastreal pow(vastreal x, long n);
vastreal sqrt(vastreal x);
vastreal cbrt(vastreal x);
vastreal root(vastreal x, unsigned n);

// pi to the given number of digits (finite), extending a kept series on repeated calls.
vastreal pi(uint32_t precision);

vastreal agm(vastreal u, vastreal v);
vastreal log(vastreal x);
vastreal exp(vastreal x); // stops when e^x is beyond the exponent range (see the top)
vastreal pow(vastreal x, vastreal y);
vastreal sinh(vastreal x);
vastreal cosh(vastreal x);
vastreal tanh(vastreal x);
vastreal asinh(vastreal x);
vastreal acosh(vastreal x);
vastreal atanh(vastreal x);
vastreal abs(vastreal x);
vastreal floor(vastreal x);
vastreal ceil(vastreal x);
vastreal modf(vastreal x, vastreal& integerpart);
vastreal fmod(vastreal x, vastreal y);
