// Fuzz target for number text: the text constructor and stream extraction.
// Input: byte 0 picks the radix (2 to 36), byte 1 the constructor's precision, the rest is the
// text. Every number made must be a normalised record with limbs below Base; what is printed
// must read back as the same number; and where the two grammars agree (digits, at most one
// point and a short exponent) the constructor and extraction must give the same number. Numbers of
// more than 16 limbs live in scratch files, so spilling during extraction is exercised.
#include "config/radix.h"
#include "config/settings.h"
#include "core/vrstruct.h"
#include "number/textio.h"
#include "number/vastreal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace vastreal_internal;

namespace {

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "textio fuzz: %s (radix %d, text \"%s\")\n", what,
               static_cast<int>(Basedigit), text.c_str());
  std::abort();
}

void checkrecord(const vastreal& x, const std::string& text) {
  vrstruct* a = x.vr;
  if (!a) fail("null handle", text);
  if (a->sign == 0) {
    if (a->size != 0 || a->exp != 0 || a->prec != EXACT) fail("zero not normalised", text);
    return;
  }
  if (a->sign != 1 && a->sign != -1) fail("sign", text);
  if (a->size == 0 || a->size > a->prec) fail("size against precision", text);
  if ((a->location == DISK) != (a->size > Memorytreshold)) fail("location", text);
  const uint64_t* limbs = a->fetchblock(0, a->size);
  for (uint32_t i = 0; i < a->size; ++i)
    if (limbs[i] >= Base) fail("limb not below Base", text);
  if (limbs[0] == 0) fail("leading zero limb", text);
  if (limbs[a->size - 1] == 0) fail("trailing zero limb", text);
  a->dropblock();
}

std::string print(const vastreal& x, bool positional) {
  std::ostringstream out;
  if (positional) out << fixednotation;
  out << x;
  return out.str();
}

// Printed text, in exponent notation and (for moderate exponents) positional notation, reads
// back as the same number through both parsers.
void checkroundtrip(const vastreal& x, const std::string& text) {
  for (bool positional : {false, true}) {
    if (positional && (x.vr->exp > 64 || x.vr->exp < -64)) continue;
    const std::string printed = print(x, positional);
    vastreal again(printed.c_str());
    checkrecord(again, printed);
    if (!(again == x)) fail("printed text reads back differently", text);
    std::istringstream in(printed);
    vastreal read;
    in >> read;
    if (in.fail() || !(read == x)) fail("printed text extracts differently", text);
  }
}

// Digits of the radix with at most one point, then perhaps 'e' or 'E' and a decimal exponent
// of at most nine digits: both grammars read all of it.
bool plainnumber(const std::string& text) {
  size_t i = 0;
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point)
      point = true;
    else if (c != 'e' && c != 'E' && digitvalue[static_cast<unsigned char>(c)] < Basedigit)
      digit = true;
    else
      break;
  }
  if (!digit) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  if (++i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > 9) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MEMORYTRESHOLD", "16", 1);
  setenv("BLOCKSIZE", "4", 1);
  deinitsettings();
  initsettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  selectbase(2 + data[0] % 35);
  const uint32_t precisions[] = {ALLWORDS, EXACT, 1u + data[1] / 4u, 1u + data[1] * 7u};
  const uint32_t precision = precisions[data[1] % 4];
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The constructor reads up to the first NUL.
  vastreal made(text.c_str(), precision);
  checkrecord(made, text);
  checkroundtrip(made, text);

  // Extraction reads numbers one after the other until the stream fails.
  std::istringstream in(text);
  vastreal read(1);
  for (int count = 0; count < 64 && in >> read; ++count) {
    checkrecord(read, text);
    checkroundtrip(read, text);
  }
  checkrecord(read, text);

  if (plainnumber(text)) {
    std::istringstream whole(text);
    vastreal x;
    whole >> x;
    if (whole.fail() || !(x == vastreal(text.c_str()))) fail("parsers disagree", text);
  }
  return 0;
}
