// The last checks on the pi diduze prints: before the first character, the value lies in [3, 4)
// (positive, exponent one limb, integer limb 3, every limb a digit of Base) and its record holds
// the planned number of limbs; after the end of line, the text written had the planned number of
// characters. A failed check stops through the assertion facility, which removes the scratch
// files first; a failure before printing leaves standard output without a digit.
//
// The plan for digits digits in the current radix: limbs = ceil(digits / Basedigits) (the
// precision every method returns), and the positional text: the integer 3 in the radix ("11",
// "10" or "3"), then, with more than one limb, the point and Basedigits characters for each
// further limb, then an end of line.
#pragma once

#include "number/vastreal.h"

#include <cstdint>
#include <ostream>
#include <streambuf>

// The limbs of pi to digits digits (digits >= 1).
uint64_t plannedlimbs(uint64_t digits);

// The characters of the positional text of a number in [3, 4) of limbs limbs, without the end of
// line. requires limbs >= 1
uint64_t plannedcharacters(uint64_t limbs);

// Stops unless pi lies in [3, 4) with exponent one limb and holds limbs limbs (its precision and
// its size; one streaming pass over the limbs).
void checkplausible(const vastreal& pi, uint64_t limbs);

// Stops unless written == planned.
void checkwritten(uint64_t written, uint64_t planned);

// The checks around the printing of pi for digits digits. The constructor checks the value
// (checkplausible) and then counts every character that out hands to its buffer, until the
// destructor gives out its own buffer back; expectwritten, called after the text and its end of
// line, stops unless that count is plannedcharacters + 1.
class printcheck {
public:
  printcheck(std::ostream& out, const vastreal& pi, uint64_t digits);
  ~printcheck();
  printcheck(const printcheck&) = delete;
  printcheck& operator=(const printcheck&) = delete;

  void expectwritten() const;

private:
  // Passes every character on to the target buffer and counts those it takes.
  class countingbuffer : public std::streambuf {
  public:
    explicit countingbuffer(std::streambuf* target) : target(target) {}
    uint64_t count = 0;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    std::streambuf* target;
  };

  std::ostream& out;
  std::streambuf* own;
  uint64_t planned;
  countingbuffer counter;
};
