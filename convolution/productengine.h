// The product engines: how a long product is formed, and which engine forms it.
//
// A product flows: operands -> kept transforms -> pointwise -> inverse -> carry.
//   1. Each operand (limbs of radix Base, zeros up to the transform length n) is transformed
//      once per prime of the engine, in pass order. A transform is a pass record: a store of n
//      words in memory, or in its scratch file when n exceeds Maxblocksize (records longer than
//      Memorytreshold leave memory as soon as they are done).
//   2. Pointwise: the transforms of two operands are multiplied word by word, or a product is
//      accumulated into a sum (acc +-= x y); a transform may serve any number of products.
//   3. Inverse: each product's transform goes back to its cyclic convolution, one residue vector
//      per prime.
//   4. Carry: the residues of every column are joined (Chinese remainder theorem) and carried
//      into limbs; the first limb may be inserted by the final carry (indicator 1).
//   5. Check (productcheck.h): the product's residue modulo a prime near 2^61, from its carried
//      limbs and the columns below a cut, against the operands' residues read before step 1.
//
// Three engines serve it, each a type with the same members:
//   primeengine:  three 64-bit primes 2^64 - 2^k + 1 (k = 32, 34, 40); any length 2^k or 3 * 2^k
//                 up to MAXTRANSFORMLENGTH, in memory or on disk, columns below 2^31 Base^2.
//   doubleengine: three primes below 2^50 in the double-precision lanes of AVX2 with FMA; lengths
//                 DOUBLEMINLENGTH .. DOUBLEMAXLENGTH (3 * 2^25), in memory up to Maxblocksize
//                 words, on disk beyond it where the length has a matrix there
//                 (diskdoubletransform.h), columns whose values the primes' product (about
//                 2^150) still tells apart: below it, or within half of it for a signed sum.
//   widedoubleengine: the same with a fourth prime, for the columns beyond those (up to the
//                 carry's 2^31 Base^2); a third more transforms.
// The choice (withengine) is made once per product or batch: the double engines where the
// processor has AVX2 and FMA, it is switched on (usedoubletransforms), the length fits in memory or
// has its disk matrix, and the column bound fits its primes; otherwise the 64-bit primes. Both
// give the same limbs.
//
// Kept transforms (keptransform.h) hold an operand's transforms for all passes of one engine, so
// that an operand used in several products is transformed once.
//
// Threads (NProcessors > 1, config/threadpool.h): a batch of products in memory whose length is
// at most 2^21 words runs its passes at once (each with arrays of its own); longer ones,
// and records, run their passes in turn with the threads inside each: the column strips and
// rows of the matrix method, the thirds and the radix-3 pass of 3 * 2^k, the blocks of the
// double-precision transforms, the pointwise products, the column words, the carry (blocks
// carried from a zero state, each then fixed up from the block above) and the check's residues.
// Disk transforms stay on the calling thread. Every split leaves the words as one thread makes
// them; with one thread every step runs as one block on the calling thread.
#pragma once

#include "config/radix.h"
#include "convolution/doubletransform.h"
#include "convolution/modint.h"
#include "storage/datastore.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vastreal_internal {

inline constexpr uint64_t MAXTRANSFORMLENGTH = 0x80000000ull;

// The n words of one pass: the first count words of source (at offset 0), zeros up to n; in
// memory up to Maxblocksize words, else in a scratch file.
std::unique_ptr<datastore> passrecord(datastore* source, uint32_t count, uint64_t n);
// A finished record longer than Memorytreshold leaves memory for its scratch file, so that the
// next one can have the workspace.
void moveout(datastore* t);

// The residue vectors of one product or sum, one per pass (index = prime), until carried: as
// many as the engine has primes (three, or four on widedoubleengine).
inline constexpr int MAXPASSES = NDOUBLEPRIMES;
static_assert(MAXPASSES >= NMODULI);
using passresults = std::unique_ptr<datastore>[MAXPASSES];

class primeengine {
public:
  static constexpr int NPRIMES = NMODULI;
  // Passes in their order: the index into moduli and primitiveroots.
  static constexpr int PASSORDER[NMODULI] = {2, 1, 0};

  // Whether the engine forms a product of length n (2^k or 3 * 2^k) whose columns are below
  // bound in magnitude (signed or not).
  static bool serves(uint64_t n, long double bound, bool signedsum);
  // The cost of one transform of length n, in units of one butterfly on one word.
  static double transformcost(uint64_t n);

  // Pass prime begins: the current modulus (modint.h) follows it, the one place where it is set.
  // Nothing below reads it.
  void beginpass(int prime) const;
  // The transform of record t in place (its first count words, zeros after): on disk when n
  // exceeds Maxblocksize (passrecord put it there), else in memory, wherever t is now.
  void forward(int prime, datastore* t, uint32_t count, uint64_t n) const;
  // The transform of the n words x_i = src[i - offset] (offset <= i < offset + count, else 0),
  // written to data (in memory). requires offset + count <= n.
  void forward(int prime, modint* data, const uint64_t* src, uint64_t offset, uint64_t count,
               uint64_t n) const;
  // acc[i] = x[i] y[i] (mode 0), acc[i] += x[i] y[i] (mode 1), acc[i] -= x[i] y[i] (mode -1),
  // i < length; acc may be x or y.
  void multiply(int prime, modint* acc, const modint* x, const modint* y, uint64_t length,
                int32_t mode) const;
  // The inverse transform, including 1/n, of record t in place, and of n words in memory.
  void inverse(int prime, datastore* t, uint64_t n) const;
  void inverse(int prime, modint* data, uint64_t n) const;
  // The pass results as the engine's column form, first count columns (nothing to do here: the
  // residues are carried as they are).
  void columns(modint* const r[NMODULI], uint64_t count, uint64_t n, bool signedsum) const;
  void columns(passresults& r, uint32_t count, uint64_t n, bool signedsum) const;
  // Joins and carries the first count columns into limbs in r[0]; returns 1 if a leading limb
  // was inserted. signedsum: columns may be negative, negative set when the sum is.
  int32_t carry(passresults& r, uint32_t count, bool signedsum, bool& negative) const;
};

// The engine of the first PRIMES double-precision primes (3 or 4).
template <int PRIMES> class doubleprimeengine {
  static_assert(PRIMES == 3 || PRIMES == 4);

public:
  static constexpr int NPRIMES = PRIMES;
  // The last prime first, as on the 64-bit primes.
  static constexpr std::array<int, PRIMES> PASSORDER = [] {
    std::array<int, PRIMES> order{};
    for (int k = 0; k < PRIMES; ++k) order[k] = PRIMES - 1 - k;
    return order;
  }();

  // Whether the engine runs at all: the processor has AVX2 and FMA and usedoubletransforms is
  // set.
  static bool runs();
  // Whether it serves: in memory, and the batch fits this many primes (doubleprimesfor; the four
  // serve whatever the three do, withengine takes the three first).
  static bool serves(uint64_t n, long double bound, bool signedsum);
  // Not measured on its own yet: the 64-bit primes' calibration stands in.
  static double transformcost(uint64_t n);

  void beginpass(int) const {}
  void forward(int prime, datastore* t, uint32_t count, uint64_t n) const;
  void forward(int prime, modint* data, const uint64_t* src, uint64_t offset, uint64_t count,
               uint64_t n) const;
  void multiply(int prime, modint* acc, const modint* x, const modint* y, uint64_t length,
                int32_t mode) const;
  // The inverse transforms leave the factor 1/n to columns.
  void inverse(int prime, datastore* t, uint64_t n) const;
  void inverse(int prime, modint* data, uint64_t n) const;
  // The results become the words of their columns in r[0 .. 2]: column i is r0[i] + r1[i] 2^64
  // + r2[i] 2^128 (two's complement modulo 2^192 for a signed sum).
  void columns(modint* const r[PRIMES], uint64_t count, uint64_t n, bool signedsum) const;
  void columns(passresults& r, uint32_t count, uint64_t n, bool signedsum) const;
  int32_t carry(passresults& r, uint32_t count, bool signedsum, bool& negative) const;
};

// The largest column of a product of asize and bsize limbs: min(asize, bsize) (Base - 1)^2.
long double columnbound(uint32_t asize, uint32_t bsize);

using doubleengine = doubleprimeengine<3>;
using widedoubleengine = doubleprimeengine<4>;

// f(engine) with the engine that serves length n and the column bound: the three
// double-precision primes where they serve, else the four, else the 64-bit primes.
template <class F> decltype(auto) withengine(uint64_t n, long double bound, bool signedsum, F&& f) {
  if (doubleengine::serves(n, bound, signedsum)) return f(doubleengine{});
  if (widedoubleengine::serves(n, bound, signedsum)) return f(widedoubleengine{});
  return f(primeengine{});
}

} // namespace vastreal_internal
