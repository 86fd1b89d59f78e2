// The combination step of binary splitting on handles (see core/multiplysum.h).
#include "number/multiplysum.h"

#include "core/multiplysum.h"
#include "core/vrstruct.h"

#include <initializer_list>

using namespace vastreal_internal;

// Checks the operands, tries the record-level multiplysum, and falls back to the ordinary
// operators when that returns false.
void vastreal_internal::multiplysum(const vastreal& a, const vastreal& b, const vastreal& c, const vastreal& d,
                 const vastreal& e, vastreal& t, vastreal* q, const vastreal* f, vastreal* r) {
  vrstruct* rt = nullptr;
  vrstruct* rq = nullptr;
  vrstruct* rr = nullptr;
  for (const vastreal* x : {&a, &b, &c, &d, &e}) checkbase(x->vr, SOURCE_VASTREAL);
  if (r) checkbase(f->vr, SOURCE_VASTREAL);
  if (multiplysum(a.vr, b.vr, c.vr, d.vr, q ? e.vr : nullptr, r ? f->vr : nullptr, rt, rq, rr)) {
    t = vastreal(rt);
    if (q) *q = vastreal(rq);
    if (r) *r = vastreal(rr);
    return;
  }
  // The results are assigned in turn while operands are still being read, so here t must not be a,
  // c, e or f, nor q be c or f.
  t = a * b + c * d;
  if (q) *q = e * a;
  if (r) *r = c * *f;
}
