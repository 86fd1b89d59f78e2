// Numbers as text in the radix Basedigit: output in exponent or (for one number, after the
// fixednotation manipulator) positional notation, the text constructor, and stream extraction.
// Text reads as sign * 0.d1d2d3... * Basedigit^X; the digits are regrouped into limbs of
// Basedigits digits aligned on the radix point. 'e' and 'E' introduce a decimal exponent in
// every radix, so in radixes above 14 they are never digits on input.
// Output streams the limbs block by block and writes large chunks, long runs of limbs formatted
// by tasks on the NProcessors threads, each into its own range of characters; extraction keeps
// at most Memorytreshold limbs in memory and moves longer numbers to a scratch file while
// reading.
#include "number/textio.h"

#include "config/assertion.h"
#include "config/radix.h"
#include "config/settings.h"
#include "config/threadpool.h"
#include "core/vrstruct.h"
#include "number/vastreal.h"
#include "storage/datastore.h"
#include "storage/workspace.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

using namespace vastreal_internal;

constexpr char vastreal_internal::digitalphabet[37] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {

constexpr std::array<uint64_t, 256> makedigitvalue() {
  std::array<uint64_t, 256> table{};
  for (uint64_t& value : table) value = NODIGIT;
  for (int d = 0; d < 10; ++d) table['0' + d] = d;
  for (int d = 0; d < 26; ++d) table['A' + d] = table['a' + d] = 10 + d;
  return table;
}

constexpr bool alphabetmatchestable(const std::array<uint64_t, 256>& table) {
  int digits = 0;
  for (uint64_t value : table) digits += value != NODIGIT;
  for (int d = 0; d < 36; ++d)
    if (table[static_cast<unsigned char>(digitalphabet[d])] != static_cast<uint64_t>(d))
      return false;
  return digits == 62;
}

} // namespace

constexpr std::array<uint64_t, 256> vastreal_internal::digitvalue = makedigitvalue();
static_assert(alphabetmatchestable(digitvalue) && digitvalue['z'] == 35 &&
              digitvalue['.'] == NODIGIT);

namespace {

// The stream's slot (iword) of the fixed-notation flag: set by fixednotation, cleared by the
// output of the next number to that stream.
int fixedslot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

int64_t floordiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
int64_t floormod(int64_t a, int64_t b) {
  return a - floordiv(a, b) * b;
}

// The bound of a read exponent: far beyond every record's exponent in digits, and low enough
// that the digit counts added to it stay within 64 bits.
constexpr int64_t EXPONENTBOUND = int64_t{1} << 62;

// A decimal exponent read from in as stream extraction reads it, cut to the bound. A value
// beyond 64 bits (which fails the extraction) counts as the bound of its sign, the stream's
// failure cleared; an unreadable one leaves the stream failed and gives 0.
int64_t readexponent(std::istream& in) {
  long long value = 0;
  in >> std::dec >> value;
  if (in.fail()) {
    if (value != LLONG_MAX && value != LLONG_MIN) return 0;
    in.clear(in.rdstate() & ~std::ios::failbit);
  }
  return std::clamp<int64_t>(value, -EXPONENTBOUND, EXPONENTBOUND);
}

// Characters of limbs without a division instruction per digit: a limb is cut into chunks of
// g digits by multiplication with the reciprocal of Basedigit^g (at most two corrections), and
// each chunk is copied from a table of the g characters of every value below Basedigit^g.
class limbformatter {
public:
  // Rebuilds the table when the radix has changed since the last call.
  void prepare() {
    if (radix == Basedigit) return;
    radix = Basedigit;
    digits = static_cast<uint32_t>(Basedigits);
    chunkdigits = 1;
    chunkbase = radix;
    while (chunkdigits < digits && (chunkbase * radix) * (chunkdigits + 1) <= TABLEBYTES) {
      chunkbase *= radix;
      ++chunkdigits;
    }
    chunks = (digits + chunkdigits - 1) / chunkdigits;
    reciprocal = ~uint64_t{0} / chunkbase;
    table.resize(chunkbase * chunkdigits);
    for (uint64_t v = 0; v < chunkbase; ++v) {
      uint64_t rest = v;
      for (uint32_t i = chunkdigits; i-- > 0; rest /= radix)
        table[v * chunkdigits + i] = digitalphabet[rest % radix];
    }
  }

  uint32_t width() const { return digits; }

  // Writes the Basedigits characters of limb (< Base), leading zeros included, to out.
  void write(uint64_t limb, char* out) const {
    char text[MAXCHARS];
    uint32_t end = chunks * chunkdigits;
    for (uint32_t c = 1; c < chunks; ++c) {
      uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(limb) * reciprocal) >> 64);
      uint64_t r = limb - q * chunkbase;
      while (r >= chunkbase) {
        r -= chunkbase;
        ++q;
      }
      end -= chunkdigits;
      std::memcpy(text + end, &table[r * chunkdigits], chunkdigits);
      limb = q;
    }
    // The leading chunk holds the remaining digits: limb < Basedigit^g now.
    std::memcpy(text, &table[limb * chunkdigits], chunkdigits);
    std::memcpy(out, text + chunks * chunkdigits - digits, digits);
  }

private:
  static constexpr uint64_t TABLEBYTES = 16384;
  static constexpr uint32_t MAXCHARS = 128; // chunks * chunkdigits < Basedigits + chunkdigits
  uint64_t radix = 0;
  uint32_t digits = 0;
  uint32_t chunkdigits = 0;
  uint32_t chunks = 0;
  uint64_t chunkbase = 0;
  uint64_t reciprocal = 0;
  std::vector<char> table;
};

// One per thread: a stream output prepares it for the radix and lends it, unchanged, to the
// tasks that format its limbs.
thread_local limbformatter formatter;

// Collects characters and hands them to the stream in large writes.
class chunkedwriter {
public:
  explicit chunkedwriter(std::ostream& out) : out(out) {}
  chunkedwriter(const chunkedwriter&) = delete;
  chunkedwriter& operator=(const chunkedwriter&) = delete;
  ~chunkedwriter() { flush(); }

  // Room for n <= CAPACITY characters, to be committed with commit.
  char* reserve(size_t n) {
    if (fill + n > CAPACITY) flush();
    return buffer + fill;
  }
  void commit(size_t n) { fill += n; }
  void put(char c) { *reserve(1) = c, commit(1); }
  // The n characters at text, after those collected, in one write.
  void write(const char* text, size_t n) {
    flush();
    out.write(text, static_cast<std::streamsize>(n));
  }
  void repeat(char c, uint64_t n) {
    while (n > 0) {
      size_t part = static_cast<size_t>(std::min<uint64_t>(n, CAPACITY));
      std::memset(reserve(part), c, part);
      commit(part);
      n -= part;
    }
  }
  void flush() {
    if (fill > 0) out.write(buffer, static_cast<std::streamsize>(fill));
    fill = 0;
  }

private:
  static constexpr size_t CAPACITY = 32768;
  std::ostream& out;
  size_t fill = 0;
  char buffer[CAPACITY];
};

} // namespace

std::ostream& fixednotation(std::ostream& out) {
  out.iword(fixedslot()) = 1;
  return out;
}

namespace {

// The exponent part of exponent notation, 'e' and the exponent in digits, always in decimal
// whatever the stream's base flags; returns its length.
inline constexpr size_t EXPONENTCHARS = 24; // 'e', a sign and the digits of a 64-bit integer
size_t exponenttext(vrstruct* a, uint32_t b, char* out) {
  out[0] = 'e';
  auto [end, ec] = std::to_chars(out + 1, out + EXPONENTCHARS,
                                 int64_t{a->exp} * static_cast<int64_t>(b));
  (void)ec;
  return static_cast<size_t>(end - out);
}

// The number of characters operator<< writes for the non-zero record a with b digits per limb.
uint64_t textlength(vrstruct* a, bool positional, uint32_t b) {
  const uint64_t n = std::min(a->size, a->prec);
  uint64_t length = a->sign < 0;
  if (positional && a->exp > 0) {
    // The first limb from its first significant digit, the point when limbs follow the integer
    // part, and the integer limbs the record does not store.
    uint64_t first = a->fetchblock(0, 1)[0];
    a->dropblock();
    uint64_t firstdigits = 1;
    for (; first >= Basedigit; first /= Basedigit) ++firstdigits;
    const uint64_t e = static_cast<uint64_t>(a->exp);
    return length + firstdigits + (std::max(n, e) - 1) * b + (n > e);
  }
  length += 2 + n * b;
  if (positional) return length + static_cast<uint64_t>(-int64_t{a->exp}) * b;
  char exponent[EXPONENTCHARS];
  return length + exponenttext(a, b, exponent);
}

// Limbs formatted at once: runs of at least PARALLELLIMBS limbs, when there are threads, in
// batches of BATCHLIMBS (a buffer of BATCHLIMBS * Basedigits characters, at most 16 MiB, two of
// them), each formatted by tasks of TASKLIMBS limbs into their own part of its buffer, the next
// batch while the stream takes the last one.
constexpr uint32_t PARALLELLIMBS = 1 << 15;
constexpr uint32_t TASKLIMBS = 1 << 14;
constexpr uint32_t BATCHLIMBS = 1 << 18;
static_assert(PARALLELLIMBS >= 2 * TASKLIMBS && BATCHLIMBS % TASKLIMBS == 0);

// The b characters of each of the count limbs at limbs, leading zeros included.
void writelimbs(chunkedwriter& text, const limbformatter& format, const uint64_t* limbs,
                uint32_t count, uint32_t b) {
  if (count < PARALLELLIMBS || poolthreads() <= 1) {
    for (uint32_t i = 0; i < count; ++i) {
      format.write(limbs[i], text.reserve(b));
      text.commit(b);
    }
    return;
  }
  const size_t batchchars = size_t{std::min(count, BATCHLIMBS)} * b;
  std::vector<char> buffer(2 * batchchars);
  // The characters of the batch of limbs from start on, into half (one of the two buffers).
  const auto formatbatch = [&](uint32_t start, char* half) {
    const uint32_t batch = std::min(count - start, BATCHLIMBS);
    const uint64_t* first = limbs + start;
    parallelfor((batch + TASKLIMBS - 1) / TASKLIMBS, [&](uint32_t task) {
      const uint32_t from = task * TASKLIMBS;
      const uint32_t to = std::min(batch, from + TASKLIMBS);
      for (uint32_t i = from; i < to; ++i) format.write(first[i], half + size_t{i} * b);
    });
  };
  formatbatch(0, buffer.data());
  for (uint32_t start = 0, k = 0; start < count; ++k) {
    const uint32_t batch = std::min(count - start, BATCHLIMBS);
    char* ready = buffer.data() + (k % 2) * batchchars;
    const uint32_t next = start + batch;
    if (next < count)
      parallelinvoke([&] { text.write(ready, size_t{batch} * b); },
                     [&] { formatbatch(next, buffer.data() + ((k + 1) % 2) * batchchars); });
    else
      text.write(ready, size_t{batch} * b);
    start = next;
  }
}

// The characters of the record a after its sign: "0" for zero, else the limbs in positional or
// exponent notation, b digits per limb.
void writenumber(chunkedwriter& text, const limbformatter& format, vrstruct* a, bool positional,
                 uint32_t b) {
  if (a->sign == 0) {
    text.put(digitalphabet[0]);
    return;
  }
  // c counts the integer limbs still to write before the radix point; below 0: the point is
  // written, or there is none among the limbs.
  int64_t c = -1;
  bool trimfirst = false;
  if (positional && a->exp > 0) {
    c = a->exp;
    trimfirst = true;
  } else {
    text.put('0');
    text.put('.');
    if (positional) text.repeat('0', static_cast<uint64_t>(-int64_t{a->exp}) * b);
  }

  const uint32_t n = std::min(a->size, a->prec);
  for (uint32_t position = 0; position < n;) {
    const uint32_t count = std::min(Maxblocksize, n - position);
    const uint64_t* limbs = a->fetchblock(position, count);
    for (uint32_t i = 0; i < count;) {
      if (c == 0) text.put('.');
      if (trimfirst) {
        // The leading limb of a number is not zero: its leading zeros are left out.
        char* digits = text.reserve(b);
        format.write(limbs[i], digits);
        uint32_t skip = 0;
        while (digits[skip] == digitalphabet[0]) ++skip;
        std::memmove(digits, digits + skip, b - skip);
        text.commit(b - skip);
        trimfirst = false;
        ++i;
        --c;
        continue;
      }
      // The limbs up to the point, or to the end of the block.
      const uint32_t run =
          c > 0 ? static_cast<uint32_t>(std::min<int64_t>(count - i, c)) : count - i;
      writelimbs(text, format, limbs + i, run, b);
      i += run;
      c -= run;
    }
    a->dropblock();
    position += count;
  }
  // Integer limbs that the record does not store, without a point after them.
  if (c > 0) text.repeat('0', static_cast<uint64_t>(c) * b);

  if (!positional) {
    char exponent[EXPONENTCHARS];
    const size_t length = exponenttext(a, b, exponent);
    std::memcpy(text.reserve(length), exponent, length);
    text.commit(length);
  }
}

} // namespace

std::ostream& operator<<(std::ostream& out, const vastreal& d) {
  vrassert(d.vr != nullptr, SOURCE_VASTREAL, "d.vr");
  checkbase(d.vr, SOURCE_VASTREAL);
  long& flag = out.iword(fixedslot());
  const bool positional = flag != 0;
  flag = 0;
  vrstruct* a = d.vr;
  formatter.prepare();
  const uint32_t b = formatter.width();

  // Padding to the stream's width (reset by every output), with its fill character: before the
  // number, after it (left), or between the sign and the digits (internal).
  const std::streamsize width = out.width(0);
  uint64_t padding = 0;
  if (width > 0) {
    const uint64_t length = a->sign == 0 ? 1 : textlength(a, positional, b);
    if (static_cast<uint64_t>(width) > length) padding = static_cast<uint64_t>(width) - length;
  }
  const std::ios_base::fmtflags adjust = out.flags() & std::ios_base::adjustfield;
  const bool padleft = adjust == std::ios_base::left;
  const bool padinternal = adjust == std::ios_base::internal;
  chunkedwriter text(out);
  if (!padleft && !padinternal) text.repeat(out.fill(), padding);
  if (a->sign < 0) text.put('-');
  if (padinternal) text.repeat(out.fill(), padding);
  writenumber(text, formatter, a, positional, b);
  if (padleft) text.repeat(out.fill(), padding);
  return out;
}

vastreal::vastreal(const char* text, uint32_t precision, int32_t location) {
  vrassert(text != nullptr, SOURCE_VASTREAL, "text != nullptr");
  vrassert(precision != 0, SOURCE_VASTREAL, "precision != 0");
  const char* s = text;
  const uint64_t radix = Basedigit;
  const int64_t b = Basedigits;
  auto isdigit = [radix](char ch) {
    return ch != 'e' && ch != 'E' && digitvalue[static_cast<unsigned char>(ch)] < radix;
  };

  // 1. Sign prefix: each '-' flips the sign; '+' and ' ' are skipped.
  int32_t sign = 1;
  for (; *s == '-' || *s == '+' || *s == ' '; ++s)
    if (*s == '-') sign = -sign;

  // 2. Integer digits, then fraction digits after a point. The digits end at the first
  // character that is no digit of the radix.
  const char* integer = s;
  while (isdigit(*s)) ++s;
  const int64_t k = s - integer;
  const char* fraction = s;
  int64_t f = 0;
  if (*s == '.') {
    fraction = ++s;
    while (isdigit(*s)) ++s;
    f = s - fraction;
  }
  auto digitat = [&](int64_t i) { return i < k ? integer[i] : fraction[i - k]; };

  // 3. Exponent: a decimal integer after 'e' or 'E'; 0 when none can be read. One beyond the
  // range of a record stops when the record is made (step 7).
  int64_t E = 0;
  if (*s == 'e' || *s == 'E') {
    std::istringstream rest(s + 1);
    E = readexponent(rest);
  }

  // 4. Leading zeros z and trailing zeros t around the significant digits.
  int64_t z = 0;
  while (z < k + f && digitat(z) == '0') ++z;
  if (z == k + f) {
    vr = zerorecord();
    return;
  }
  int64_t t = 0;
  while (digitat(k + f - 1 - t) == '0') ++t;

  // 5. D significant positions, X of them before the radix point (plus the exponent). The first
  // limb takes the r = X mod b digits left of the first limb border, or b when r is 0.
  const int64_t D = k + f - z - t;
  const int64_t X = k - z + E;
  const int64_t r = floormod(X, b);
  const int64_t pad = r > 0 ? b - r : 0;
  int64_t n = (D + pad + b - 1) / b;
  uint32_t prec = static_cast<uint32_t>(n);
  if (precision == EXACT) {
    prec = EXACT;
  } else if (precision != ALLWORDS) {
    prec = static_cast<uint32_t>((uint64_t{precision} + b - 1) / b);
    n = std::min<int64_t>(n, prec);
  }

  // 6. Gather the digits into limbs; digits beyond n limbs are dropped, a partly filled last
  // limb is completed with zeros.
  uint64_t* limbs = wordalloc(static_cast<uint32_t>(n));
  int64_t filled = 0;
  uint64_t acc = 0;
  int64_t got = 0;
  int64_t want = r > 0 ? r : b;
  for (int64_t i = z; i < z + D && filled < n; ++i) {
    acc = acc * radix + digitvalue[static_cast<unsigned char>(digitat(i))];
    if (++got == want) {
      limbs[filled++] = acc;
      acc = 0;
      got = 0;
      want = b;
    }
  }
  if (got > 0) {
    for (; got < want; ++got) acc *= radix;
    limbs[filled++] = acc;
  }

  // 7. Truncation can leave zero limbs at the end; the leading limb holds a non-zero digit.
  while (limbs[filled - 1] == 0) --filled;
  const int64_t exp = floordiv(X + b - 1, b);
  vr = new vrstruct(static_cast<uint32_t>(filled), limbs, location, false, sign, exp, prec);
}

namespace {

// The limbs of a number being extracted: a buffer of Memorytreshold limbs under a working
// record. When the buffer is full the first time, the record moves to a scratch file and a new
// buffer is taken; each later full buffer is appended to the end of that file.
class limbcollector {
public:
  limbcollector()
      : buffer(wordalloc(Memorytreshold)),
        record(new vrstruct(Memorytreshold, buffer, MEMORY, false, 1, 0, EXACT)) {}
  limbcollector(const limbcollector&) = delete;
  limbcollector& operator=(const limbcollector&) = delete;
  ~limbcollector() {
    delete record;
    if (spilled) wordfree(buffer);
  }

  uint32_t count() const { return stored; }

  void store(uint64_t limb) {
    if (fill == Memorytreshold) spill();
    buffer[fill++] = limb;
    ++stored;
  }

  // The working record holding the first keep limbs stored; the collector lets go of it.
  vrstruct* finish(uint32_t keep) {
    if (spilled) {
      append();
      wordfree(buffer);
      spilled = false;
      record->size = stored;
    }
    record->changelocation(AUTOMATIC, keep);
    vrstruct* result = record;
    record = nullptr;
    return result;
  }

private:
  void spill() {
    if (!spilled) {
      record->changelocation(DISK); // writes the full buffer and returns it
      buffer = wordalloc(Memorytreshold);
      spilled = true;
    } else {
      append();
    }
    fill = 0;
  }

  void append() {
    const scratchstream fs = record->openfile();
    fs.write(stored - fill, buffer, fill, SOURCE_VASTREAL, "fs.good ()");
    record->closefile();
  }

  uint64_t* buffer;
  vrstruct* record;
  uint32_t fill = 0;
  uint32_t stored = 0;
  bool spilled = false;
};

} // namespace

std::istream& operator>>(std::istream& in, vastreal& x) {
  // White space is skipped; a stream that is not good fails and nothing is read.
  std::istream::sentry sentry(in);
  if (!sentry) {
    in.setstate(std::ios::failbit);
    return in;
  }
  std::streambuf* source = in.rdbuf();
  const uint64_t radix = Basedigit;
  const int64_t b = Basedigits;

  limbcollector limbs;
  int32_t sign = 1;
  bool signseen = false, pointseen = false, nonzero = false;
  int64_t N = 0; // digit characters read
  int64_t Z = 0; // zeros before the first non-zero digit
  int64_t P = 0; // digit characters before the point
  uint64_t acc = 0;
  int64_t g = 0;  // digits in acc
  uint32_t w = 0; // zero limbs at the end of those stored
  int64_t E = 0;

  // Digits enter groups of b from the first non-zero one on (and zeros after the point, which
  // keep fraction groups aligned on it); a full group is stored as a limb, an all-zero group
  // before the first non-zero digit is dropped.
  auto entergroup = [&](uint64_t value) {
    acc = acc * radix + value;
    if (++g < b) return;
    if (nonzero) {
      limbs.store(acc);
      w = acc == 0 ? w + 1 : 0;
    }
    acc = 0;
    g = 0;
  };

  for (;;) {
    const int next = source->sgetc();
    if (next == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    const char ch = static_cast<char>(next);
    if (ch == '-' && !signseen) {
      sign = -sign;
      signseen = true;
    } else if (ch == '+' && !signseen) {
      signseen = true;
    } else if (ch == '.' && !pointseen) {
      pointseen = true;
      P = N;
      // An integer part of fewer than b significant digits is the first limb, right-aligned.
      if (limbs.count() == 0 && nonzero) {
        limbs.store(acc);
        acc = 0;
        g = 0;
      }
    } else if (ch == 'e' || ch == 'E') {
      source->sbumpc();
      // An unreadable exponent leaves the target unchanged and the stream failed; one beyond
      // the range of a record stops when the record is made.
      E = readexponent(in);
      if (in.fail()) return in;
      break;
    } else if (const uint64_t value = digitvalue[static_cast<unsigned char>(ch)]; value < radix) {
      if (value == 0 && !nonzero) {
        ++Z;
        if (pointseen) entergroup(0);
      } else {
        nonzero = true;
        entergroup(value);
      }
      ++N;
    } else {
      break; // the character stays in the stream
    }
    source->sbumpc();
  }

  if (N == 0) {
    in.setstate(std::ios::failbit);
    return in;
  }
  if (!nonzero) {
    x = vastreal(0);
    return in;
  }
  if (!pointseen) P = N;
  // The last partial group: left-aligned after a stored limb or below 1; otherwise it is an
  // integer of fewer than b significant digits and stays right-aligned.
  if (g != 0 && acc != 0) {
    if (limbs.count() > 0 || P <= Z)
      for (int64_t i = g; i < b; ++i) acc *= radix;
    limbs.store(acc);
    w = 0;
  }

  // Exponent in limbs and the shift in digits that aligns the limbs on the radix point.
  int64_t exp, shift;
  if (P <= Z) {
    exp = floordiv(E, b) - floordiv(Z - P, b);
    shift = floormod(E, b);
  } else if (P - Z < b) {
    exp = floordiv(E, b) + 1;
    shift = floormod(E, b);
  } else {
    exp = floordiv(P - Z + E, b);
    shift = floormod(P - Z + E, b);
  }

  vrstruct* record = limbs.finish(limbs.count() - w);
  record->sign = sign;
  record->exp = exponentinrange(exp);
  vastreal result(record);
  if (shift != 0) result = result * pow(vastreal(Basedigit), static_cast<unsigned>(shift));
  result.precision(result.vr->size * static_cast<uint32_t>(b));
  x = result;
  return in;
}
