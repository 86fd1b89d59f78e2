// Normalisation of the short products.
#include "core/finishproduct.h"

#include "core/blockrange.h"

namespace vastreal_internal {

// Without a carry r is only cut to its nonzero length; otherwise its limbs go into f behind the
// carry before r is deleted.
vrstruct* finishproduct(vrstruct* r, uint32_t count, uint64_t carry) {
  uint32_t t = count - trailingzeros(r, count);
  if (carry == 0) {
    r->changelocation(AUTOMATIC, t);
    return r;
  }
  if (t < r->prec) ++t;
  vrstruct* f = new vrstruct(t, nullptr, AUTOMATIC, false, r->sign, int64_t{r->exp} + 1, r->prec);
  prependlimb(f, r, t - 1, carry);
  delete r;
  // Dropping the last limb can leave zeros at the end, so they are counted again.
  f->changelocation(AUTOMATIC, t - trailingzeros(f, t));
  return f;
}

} // namespace vastreal_internal
