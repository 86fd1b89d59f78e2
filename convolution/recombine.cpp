// Chinese-remainder recombination of the three residue vectors and the carry into limbs.
//
// Column k of the product has residues x0, x1, x2 modulo m0, m1, m2 and an exact value below
// M = m0 m1 m2 (a 192-bit number). With Ti = (M / mi)^-1 mod mi and yi = Ti xi mod mi,
//   c[k] = (y0 m1 m2 + y1 m0 m2 + y2 m0 m1) mod M,
// each term below M, so two additions with one conditional subtraction of M each give c[k].
// The columns are carried from the last (least significant) to the first through a 192-bit
// accumulator: carry = (carry + c[k]) / Base, the remainder being limb k. The accumulator stays
// below 2^130, so carry + c[k] < M + 2^130 < 2^192 never overflows.
#include "convolution/convolution.h"

#include "config/radix.h"
#include "config/settings.h"
#include "convolution/modint.h"
#include "core/wordvector.h"

#include <algorithm>

namespace {

// Three-word values, least significant word first.
constexpr uint32_t WIDE = 3;

// s = (s + u) mod M for s, u < M.
inline void addmodm(uint64_t* s, const uint64_t* u, const uint64_t* mm) {
  if (binadd(s, u, WIDE, 0) || bincmp(s, mm, WIDE) >= 0) binsub(s, mm, WIDE, 0);
}

// Moves the first count words of r one position towards the end, first = the word entering at
// position 0; the word at count - 1 falls out.
void insertfirst(datastore* r, uint64_t first, uint32_t count) {
  for (uint32_t position = 0; position < count; position += Maxblocksize) {
    const uint32_t length = std::min(Maxblocksize, count - position);
    uint64_t* p = r->fetchblock(position, length);
    const uint64_t last = p[length - 1];
    for (uint32_t i = length - 1; i > 0; --i) p[i] = p[i - 1];
    p[0] = first;
    first = last;
    r->storeblock();
  }
}

} // namespace

int32_t recombine(datastore* r0, datastore* r1, datastore* r2, uint32_t count) {
  const uint64_t m0 = moduli[0], m1 = moduli[1], m2 = moduli[2];

  // 1. Constants: T0, T1, T2 in their own primes; P12, P02, P01 in two words; M in three.
  usemodulus(m0);
  const modint t0 = modinverse(modmul(tomodint(m1), tomodint(m2), m0));
  usemodulus(m1);
  const modint t1 = modinverse(modmul(tomodint(m0), tomodint(m2), m1));
  usemodulus(m2);
  const modint t2 = modinverse(modmul(tomodint(m0), tomodint(m1), m2));
  uint64_t p12[2], p02[2], p01[2], mm[WIDE];
  p12[1] = binmul(p12, &m1, m2, 1);
  p02[1] = binmul(p02, &m0, m2, 1);
  p01[1] = binmul(p01, &m0, m1, 1);
  mm[2] = binmul(mm, p01, m2, 2);

  // 2. The columns from count - 1 down to 0, in blocks from the end.
  uint64_t carry[WIDE] = {0, 0, 0};
  uint64_t s[WIDE], u[WIDE];
  uint32_t remaining = count;
  while (remaining > 0) {
    const uint32_t length = std::min(Blocksize, remaining);
    remaining -= length;
    uint64_t* x0 = r0->fetchblock(remaining, length);
    const uint64_t* x1 = r1->fetchblock(remaining, length);
    const uint64_t* x2 = r2->fetchblock(remaining, length);
    for (uint32_t i = length; i-- > 0;) {
      s[2] = binmul(s, p12, modmul(t0, x0[i], m0), 2);
      u[2] = binmul(u, p02, modmul(t1, x1[i], m1), 2);
      addmodm(s, u, mm);
      u[2] = binmul(u, p01, modmul(t2, x2[i], m2), 2);
      addmodm(s, u, mm);
      binadd(carry, s, WIDE, 0);
      x0[i] = bindiv(carry, carry, Base, WIDE);
    }
    r2->dropblock();
    r1->dropblock();
    r0->storeblock();
  }

  // 3. After column 0 the carry is below Base: a non-zero one is a new first limb.
  if (carry[0] == 0) return 0;
  insertfirst(r0, carry[0], std::min(count + 1, r0->size));
  return 1;
}
