// Disk transforms of the double-precision primes: a column pass and a row pass over the k x l
// matrix of the file, each column and row transformed by the in-memory kernels of
// doubletransform.h.
//
// Column pass: a group of width columns at a time, each row's run of the group read with one
// call into its padded row of a block; each strip of the group (k rows of strip words) is
// turned into strip contiguous columns in a buffer of the cache's size (transposeinto),
// transformed, turned back and written, one call per row. Only the rows that can hold the operand
// are read on the way in. Row pass: as many rows as a block holds, each multiplied by its twiddles
// and transformed (the inverse in the other order).
//
// The kernels leave their outputs in an order of their own. The frequency f(i) that position i
// of a column's transform holds is found once per call from the transform of the unit vector
// (position i holds u^f(i), u = w^l of order k), so that row i takes the twiddles w^(f(i) col)
// that complete the transform of length n, whatever that order. Every residue stays within the
// kernels' bounds (below 2p): the twiddles are products of residues made by the same kernels.
//
// The block is the workspace when it is longer than Memorytreshold (wordalloc); the column
// buffer, the order and the twiddles of a row come from the heap. A product's column passes read
// its operands straight from their stores (array or file), so that no copy of an operand is
// written first.
#include "convolution/diskdoubletransform.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "convolution/doubleprimes.h"
#include "convolution/doubletransform.h"
#include "convolution/productcheck.h"
#include "convolution/transpose.h"
#include "storage/datastore.h"
#include "storage/workspace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace vastreal_internal {

namespace {

using doubleprime::mulmodc;
using doubleprime::powmodc;
using doubleprime::rootof;
using doubleprime::signedresidue;

// The shortest row of a strip of columns, in words (512 bytes): narrower strips turn each
// column transform into more, shorter kernel calls.
constexpr uint64_t MINSTRIP = 64;
// Words added to each row of a column group in the block, so that its rows, a power of two
// apart in words otherwise, do not all fall on the same few cache sets when a strip is turned
// into columns: one cache line.
constexpr uint64_t ROWPAD = 8;
// Rows of this many times Cachetreshold words: longer rows make fewer, longer runs for the column
// pass (at 2^24 words a run of 64 KiB per row), which saves more than the rows lose by leaving
// the second-level cache.
constexpr uint64_t ROWCACHES = 4;

struct matrixshape {
  // k rows of l words; the column pass takes width columns at a time, row r of them at
  // r * stride in the block, and transforms strip of them at a time.
  uint64_t k, l, width, strip, stride;
};

// The largest power of two not above Maxblocksize (which is 2^j or 3 * 2^j).
uint64_t blocklimit() {
  return std::bit_floor(uint64_t{Maxblocksize});
}

// Rows of about ROWCACHES times Cachetreshold words where the block and the length allow,
// longer where k would not fit a block, shorter where the columns would fall below the kernels'
// shortest length; at most half a block, so that a row of each operand fits one for the product's
// sweep. The rows take the length's odd factor (1 or 3: l = odd * 2^j), so that the columns, whose
// many short transforms cost more per word than the rows' few long ones, are a power of two long
// (a column of 3 * 2^j words costs about 1.4 times one of 2^j); where such rows do not fit, the
// columns take it (oddrows false). A column group is as wide as the block allows with its padded
// rows (halved where the padding would not fit), and a power of two that divides l. false: no such
// matrix.
bool shapeof(uint64_t n, bool oddrows, matrixshape& shape) {
  const uint64_t b = blocklimit(), longest = b / 2;
  if (n < DOUBLEMINLENGTH * DOUBLEMINLENGTH || n > DOUBLEMAXLENGTH || DOUBLEMAXLENGTH % n != 0)
    return false;
  const uint64_t odd = oddrows ? n >> std::countr_zero(n) : 1;
  const uint64_t target = std::max<uint64_t>(DOUBLEMINLENGTH, ROWCACHES * uint64_t{Cachetreshold});
  uint64_t l = odd * std::bit_floor(std::max<uint64_t>(1, target / odd));
  while (l > longest && l > odd) l /= 2;
  while (n / l > b && 2 * l <= longest) l *= 2;
  if (n / l < DOUBLEMINLENGTH)
    l = odd * std::bit_floor(std::max<uint64_t>(1, n / odd / DOUBLEMINLENGTH));
  const uint64_t k = n / l;
  if (l < DOUBLEMINLENGTH || l > longest || n % l != 0 || k < DOUBLEMINLENGTH || k > b)
    return false;
  uint64_t width = std::min(uint64_t{1} << std::countr_zero(l), std::bit_floor(b / k));
  const uint64_t strip = std::min(
      width, std::max(MINSTRIP, std::bit_floor(std::max<uint64_t>(1, Cachetreshold / (2 * k)))));
  if (width > strip && k * (width + ROWPAD) > Maxblocksize) width /= 2;
  const uint64_t stride = k * (width + ROWPAD) <= Maxblocksize ? width + ROWPAD : width;
  shape = {k, l, width, strip, stride};
  return true;
}

bool shapeof(uint64_t n, matrixshape& shape) {
  return shapeof(n, true, shape) || shapeof(n, false, shape);
}

// A block of count words from wordalloc, given back when it goes.
class blockwords {
public:
  explicit blockwords(uint64_t count) : words(wordalloc(static_cast<uint32_t>(count))) {}
  ~blockwords() { wordfree(words); }
  blockwords(const blockwords&) = delete;
  blockwords& operator=(const blockwords&) = delete;
  uint64_t* get() const { return words; }

private:
  uint64_t* words;
};

uint64_t bitsof(double x) {
  return std::bit_cast<uint64_t>(x);
}

// The residue in [0, p) of a kernel's output word (a double within 2p).
uint64_t canonical(uint64_t word, uint64_t p) {
  const auto v = static_cast<int64_t>(std::llround(std::bit_cast<double>(word)));
  const auto q = static_cast<int64_t>(p);
  return static_cast<uint64_t>(((v % q) + q) % q);
}

// f(i) for the k positions of a column transform of prime `prime`: position i holds frequency
// f(i) with respect to u = w^l (w = rootof(prime, n)).
std::vector<uint64_t> frequencies(int prime, uint64_t k, uint64_t l, uint64_t n) {
  const uint64_t p = DOUBLEPRIMES[prime];
  std::vector<uint64_t> unit(k, 0), out(k);
  unit[1] = 1;
  doubleproducttransform(out.data(), unit.data(), 0, k, prime, k);
  const uint64_t u = powmodc(rootof(prime, n, false), l, p);
  std::vector<std::pair<uint64_t, uint64_t>> powers(k);
  uint64_t v = 1;
  for (uint64_t e = 0; e < k; ++e) {
    powers[e] = {v, e};
    v = mulmodc(v, u, p);
  }
  std::sort(powers.begin(), powers.end());
  std::vector<uint64_t> f(k);
  for (uint64_t i = 0; i < k; ++i) {
    const uint64_t x = canonical(out[i], p);
    const auto at =
        std::lower_bound(powers.begin(), powers.end(), std::pair<uint64_t, uint64_t>{x, 0});
    vrassert(at != powers.end() && at->first == x, SOURCE_CONVOLUT, "frequency found");
    f[i] = at->second;
  }
  return f;
}

// The twiddles of one row: out[j] = t^j (j < l) as the kernels' residues, by doubling:
// out[s .. min(2s, l)) = out[0 .. min(s, l - s)) t^s. fill holds l / 2 words.
void rowtwiddles(uint64_t* out, uint64_t* fill, uint64_t t, uint64_t l, int prime) {
  const uint64_t p = DOUBLEPRIMES[prime];
  out[0] = bitsof(1.0);
  uint64_t ts = t;
  for (uint64_t s = 1; s < l; s *= 2) {
    const uint64_t m = std::min(s, l - s);
    std::fill(fill, fill + m, bitsof(signedresidue(ts, p)));
    doublemultiplyinto(out + s, out, fill, m, prime, 0);
    ts = mulmodc(ts, ts, p);
  }
}

// The words a forward column pass reads: the first count words of a store (its array, or its
// file), zeros after them.
class operandwords {
public:
  operandwords(datastore* source, uint64_t count)
      : count(std::min<uint64_t>(count, source->size)),
        words(source->location == MEMORY ? source->data : nullptr),
        fs(source->location == MEMORY ? scratchstream(-1) : source->openfile()) {}

  // length words from position on into dst.
  void read(uint64_t position, uint64_t* dst, uint64_t length) const {
    const uint64_t valid = position >= count ? 0 : std::min(length, count - position);
    if (valid != 0) {
      if (words)
        std::copy(words + position, words + position + valid, dst);
      else
        fs.read(position, dst, valid, SOURCE_CONVOLUT);
    }
    std::fill(dst + valid, dst + length, 0);
  }

private:
  uint64_t count;
  const uint64_t* words;
  scratchstream fs;
};

// The file's own words, for the inverse column pass.
struct filewords {
  scratchstream fs;
  void read(uint64_t position, uint64_t* dst, uint64_t length) const {
    fs.read(position, dst, length, SOURCE_CONVOLUT);
  }
};

// The column pass into the file fs: forward (the words of source to residues, then
// transforms; only the first rows rows may be non-zero) or inverse (source: fs itself).
template <bool FORWARD, class Source>
void columnpass(const Source& source, scratchstream fs, uint64_t* block, const matrixshape& shape,
                int prime, uint64_t rows) {
  const uint64_t k = shape.k, l = shape.l, width = shape.width, strip = shape.strip;
  const uint64_t stride = shape.stride;
  std::vector<uint64_t> columns(k * strip);
  const uint64_t read = FORWARD ? rows : k;
  for (uint64_t col0 = 0; col0 < l; col0 += width) {
    for (uint64_t r = 0; r < read; ++r) source.read(r * l + col0, block + r * stride, width);
    for (uint64_t s = 0; s < width; s += strip) {
      transposeinto(columns.data(), block + s, read, strip, k, stride);
      for (uint64_t c = 0; c < strip; ++c) {
        uint64_t* column = columns.data() + c * k;
        if constexpr (FORWARD)
          doubleproducttransform(column, column, 0, rows, prime, k);
        else
          doubleinverseproducttransform(column, prime, k);
      }
      transposeinto(block + s, columns.data(), strip, k, stride, k);
    }
    for (uint64_t r = 0; r < k; ++r)
      fs.write(r * l + col0, block + r * stride, width, SOURCE_CONVOLUT);
  }
}

// The row pass: row i multiplied by w^(f(i) col) and transformed (forward), or transformed back
// and multiplied by w^(-f(i) col) (inverse).
template <bool FORWARD>
void rowpass(scratchstream fs, uint64_t* block, uint64_t blocklength, const matrixshape& shape,
             int prime, uint64_t n, const std::vector<uint64_t>& f) {
  const uint64_t k = shape.k, l = shape.l, p = DOUBLEPRIMES[prime];
  const uint64_t w = rootof(prime, n, !FORWARD);
  const uint64_t rows = std::min(k, blocklength / l);
  std::vector<uint64_t> twiddles(l), fill(l / 2);
  for (uint64_t first = 0; first < k; first += rows) {
    const uint64_t count = std::min(rows, k - first);
    fs.read(first * l, block, count * l, SOURCE_CONVOLUT);
    for (uint64_t j = 0; j < count; ++j) {
      uint64_t* row = block + j * l;
      const uint64_t e = f[first + j];
      if (!FORWARD) doubleinverseproducttransform(row, prime, l);
      if (e != 0) {
        rowtwiddles(twiddles.data(), fill.data(), powmodc(w, e, p), l, prime);
        doublemultiplyinto(row, row, twiddles.data(), l, prime, 0);
      }
      if (FORWARD) doubleresiduetransform(row, prime, l);
    }
    fs.write(first * l, block, count * l, SOURCE_CONVOLUT);
  }
}

// The matrix of length n, stopping when there is none.
matrixshape matrixof(uint64_t n) {
  matrixshape shape{};
  vrassert(shapeof(n, shape), SOURCE_CONVOLUT, "diskdoubleserves (n)");
  return shape;
}

} // namespace

bool diskdoubleserves(uint64_t n) {
  matrixshape shape;
  return shapeof(n, shape);
}

namespace {

template <class Source>
void forwardcolumns(const Source& source, scratchstream fs, int prime, uint64_t count, uint64_t n) {
  const matrixshape shape = matrixof(n);
  blockwords block(shape.k * shape.stride);
  const uint64_t rows = std::min(shape.k, (std::min(count, n) + shape.l - 1) / shape.l);
  columnpass<true>(source, fs, block.get(), shape, prime, rows);
}

} // namespace

void diskdoublecolumns(datastore* source, uint32_t count, scratchstream fs, int prime, uint64_t n) {
  const operandwords words(source, count);
  forwardcolumns(words, fs, prime, count, n);
  if (source->location != MEMORY) source->closefile();
}

void inversediskdoublecolumns(scratchstream fs, int prime, uint64_t n) {
  const matrixshape shape = matrixof(n);
  blockwords block(shape.k * shape.stride);
  columnpass<false>(filewords{fs}, fs, block.get(), shape, prime, shape.k);
}

void diskdoubletransform(scratchstream fs, int prime, uint64_t count, uint64_t n) {
  const matrixshape shape = matrixof(n);
  forwardcolumns(filewords{fs}, fs, prime, count, n);
  const uint64_t length = std::min(blocklimit(), n);
  blockwords block(length);
  rowpass<true>(fs, block.get(), length, shape, prime, n, frequencies(prime, shape.k, shape.l, n));
}

void inversediskdoubletransform(scratchstream fs, int prime, uint64_t n) {
  const matrixshape shape = matrixof(n);
  {
    const uint64_t length = std::min(blocklimit(), n);
    blockwords block(length);
    rowpass<false>(fs, block.get(), length, shape, prime, n,
                   frequencies(prime, shape.k, shape.l, n));
  }
  inversediskdoublecolumns(fs, prime, n);
}

void diskdoubleproductrows(scratchstream fa, scratchstream fb, bool square, int prime, uint64_t n) {
  const matrixshape shape = matrixof(n);
  const uint64_t k = shape.k, l = shape.l, p = DOUBLEPRIMES[prime];
  const std::vector<uint64_t> f = frequencies(prime, k, l, n);
  const uint64_t forward = rootof(prime, n, false), inverse = rootof(prime, n, true);
  const uint64_t length = std::min(blocklimit(), n);
  blockwords block(length);
  // Rows of a, and of b beside them unless the product is a square.
  const uint64_t rows = std::min(k, (square ? length : length / 2) / l);
  uint64_t* x = block.get();
  uint64_t* y = square ? x : x + rows * l;
  std::vector<uint64_t> up(l), down(l), fill(l / 2);
  for (uint64_t first = 0; first < k; first += rows) {
    const uint64_t count = std::min(rows, k - first);
    fa.read(first * l, x, count * l, SOURCE_CONVOLUT);
    if (!square) fb.read(first * l, y, count * l, SOURCE_CONVOLUT);
    for (uint64_t j = 0; j < count; ++j) {
      uint64_t* a = x + j * l;
      uint64_t* b = y + j * l;
      const uint64_t e = f[first + j];
      if (e != 0) {
        rowtwiddles(up.data(), fill.data(), powmodc(forward, e, p), l, prime);
        rowtwiddles(down.data(), fill.data(), powmodc(inverse, e, p), l, prime);
        doublemultiplyinto(a, a, up.data(), l, prime, 0);
        if (!square) doublemultiplyinto(b, b, up.data(), l, prime, 0);
      }
      doubleresiduetransform(a, prime, l);
      if (!square) doubleresiduetransform(b, prime, l);
      doublemultiplyinto(a, a, b, l, prime, 0);
      injectproductfault(a, l);
      doubleinverseproducttransform(a, prime, l);
      if (e != 0) doublemultiplyinto(a, a, down.data(), l, prime, 0);
    }
    fa.write(first * l, x, count * l, SOURCE_CONVOLUT);
  }
}

} // namespace vastreal_internal
