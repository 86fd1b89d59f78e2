// Schoolbook product of a record with a short record (at most SHORTMULTIPLYLIMIT limbs). The
// short operand and a running accumulator of the same length live in two local arrays, so the
// inner loop touches only the long operand's current chunk and the result's.
#include "core/multiply.h"

#include "config/assertion.h"
#include "config/settings.h"
#include "core/blockrange.h"
#include "core/finishproduct.h"
#include "core/limbproduct.h"
#include "limbs/wordvector.h"
#include "storage/workspace.h"

#include <algorithm>

namespace vastreal_internal {

vrstruct* shortmultiply(vrstruct* a, vrstruct* b) {
  vrassert(a != nullptr, SOURCE_VRSTRUCT, "a");
  vrassert(b != nullptr, SOURCE_VRSTRUCT, "b");
  if (a->sign == 0 || b->sign == 0) return zerorecord();
  vrassert(b->size <= SHORTMULTIPLYLIMIT, SOURCE_VRSTRUCT, "b->size <= SHORTMULTIPLYLIMIT");

  // 1. Lengths: the product of a's first na limbs with all of b has na + m - 1 columns below
  // the carry; the first R of them are meaningful.
  const uint32_t m = b->size;
  const uint32_t p = std::min(a->prec, b->prec);
  const uint32_t na = std::min(a->size, p);
  const uint32_t columns = na + m - 1;
  const uint32_t meaningful =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a->size} + m - 1, p));

  // Both in memory: the same limbs from the exact product of limbproduct, which forms them in
  // columns rather than rows (all of b, cut to p limbs from the first non-zero one).
  if (a->location == MEMORY && b->location == MEMORY &&
      uint64_t{limbproductscratch(na, m)} <= Memorytreshold)
    return exactproduct(a, b, na, m, std::min(a->size + m, p), p);

  // 2. The short operand (read in chunks: a workspace may be shorter than 50 words) and the
  // accumulator, both most significant limb first.
  uint64_t shortlimbs[SHORTMULTIPLYLIMIT];
  uint64_t accumulator[SHORTMULTIPLYLIMIT] = {};
  for (uint32_t k = 0; k < m;) {
    const uint32_t n = std::min(m - k, Blocksize);
    copywords(shortlimbs + k, b->fetchblock(k, n), n);
    b->dropblock();
    k += n;
  }

  // 3. The provisional record; every limb is written below.
  vrstruct* r = new vrstruct(columns, nullptr, columns > Maxblocksize ? DISK : MEMORY, false,
                             a->sign * b->sign, int64_t{a->exp} + b->exp - 1, p);

  // 4. a's limbs from the last to the first: accumulator += b * x; its last limb is the result
  // limb at x's position + m - 1; then it moves down one limb and takes the carry on top.
  for (uint32_t end = na; end > 0;) {
    const uint32_t n = std::min(end, Blocksize);
    end -= n;
    const uint64_t* x = a->fetchblock(end, n);
    uint64_t* y = r->prepareblock(end + m - 1, n);
    for (uint32_t i = n; i-- > 0;) {
      const uint64_t carry = radixmuladd(accumulator, shortlimbs, accumulator, x[i], m, 0);
      y[i] = accumulator[m - 1];
      for (uint32_t j = m - 1; j > 0; --j) accumulator[j] = accumulator[j - 1];
      accumulator[0] = carry;
    }
    a->dropblock();
    r->storeblock();
  }

  // 5. The accumulator's limbs 1..m-1 are the leading columns; its limb 0 is the final carry.
  for (uint32_t k = 0; k < m - 1;) {
    const uint32_t n = std::min(m - 1 - k, Blocksize);
    copywords(r->prepareblock(k, n), accumulator + 1 + k, n);
    r->storeblock();
    k += n;
  }

  // 6. Truncate to the meaningful length, the carry as a new leading limb, final location.
  return finishproduct(r, meaningful, accumulator[0]);
}

} // namespace vastreal_internal
