// The checks on the pi diduze prints: its value and record before the text, the number of
// characters after it.
#include "program/plausibility.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"

#include <algorithm>

using namespace vastreal_internal;

uint64_t plannedlimbs(uint64_t digits) {
  const uint64_t b = static_cast<uint64_t>(Basedigits);
  return (digits + b - 1) / b;
}

uint64_t plannedcharacters(uint64_t limbs) {
  // The integer limb 3 prints without leading zeros ("11" in radix 2, "10" in radix 3, "3" from
  // radix 4 on); the point and the fraction limbs follow it.
  uint64_t integer = 0;
  for (uint64_t v = 3; v > 0; v /= Basedigit) ++integer;
  return limbs == 1 ? integer : integer + 1 + (limbs - 1) * static_cast<uint64_t>(Basedigits);
}

void checkplausible(const vastreal& pi, uint64_t limbs) {
  vrstruct* a = pi.vr;
  vrassert(a != nullptr && a->sign > 0, SOURCE_DIDUZE, "pi lies in [3, 4)");
  checkbase(a, SOURCE_DIDUZE);
  vrassert(a->exp == 1, SOURCE_DIDUZE, "pi's exponent is one limb");

  // One pass over the stored limbs, block by block (a scratch file is read once).
  uint64_t integer = 0;
  uint64_t largest = 0;
  for (uint32_t position = 0; position < a->size;) {
    const uint32_t count = std::min(Maxblocksize, a->size - position);
    const uint64_t* v = a->fetchblock(position, count);
    if (position == 0) integer = v[0];
    for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, v[i]);
    a->dropblock();
    position += count;
  }
  vrassert(integer == 3, SOURCE_DIDUZE, "pi lies in [3, 4)");
  // A limb that is no digit of Base would make the value, and its text, something else.
  vrassert(largest < Base, SOURCE_DIDUZE, "every limb of pi < Base");
  vrassert(a->prec == limbs && a->size == limbs, SOURCE_DIDUZE,
           "pi holds the planned number of limbs");
}

void checkwritten(uint64_t written, uint64_t planned) {
  vrassert(written == planned, SOURCE_DIDUZE, "the planned number of characters written");
}

printcheck::printcheck(std::ostream& out, const vastreal& pi, uint64_t digits)
    : out(out), own(out.rdbuf()), planned(plannedcharacters(plannedlimbs(digits)) + 1),
      counter(own) {
  checkplausible(pi, plannedlimbs(digits));
  // rdbuf clears the stream's state; the state stays what it was.
  const std::ios_base::iostate state = out.rdstate();
  out.rdbuf(&counter);
  out.setstate(state);
}

printcheck::~printcheck() {
  const std::ios_base::iostate state = out.rdstate();
  out.rdbuf(own);
  out.setstate(state);
}

void printcheck::expectwritten() const {
  checkwritten(counter.count, planned);
}

printcheck::countingbuffer::int_type printcheck::countingbuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::eq_int_type(target->sputc(traits_type::to_char_type(c)), traits_type::eof()))
    return traits_type::eof();
  ++count;
  return c;
}

std::streamsize printcheck::countingbuffer::xsputn(const char* s, std::streamsize n) {
  const std::streamsize taken = target->sputn(s, n);
  count += static_cast<uint64_t>(taken);
  return taken;
}

int printcheck::countingbuffer::sync() {
  return target->pubsync();
}
