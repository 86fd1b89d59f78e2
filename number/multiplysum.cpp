// The combination step of binary splitting on handles (see core/multiplysum.h).
#include "number/multiplysum.h"

#include "core/multiplysum.h"
#include "core/vrstruct.h"

#include <initializer_list>

void multiplysum(const vastreal& a, const vastreal& b, const vastreal& c, const vastreal& d,
                 const vastreal& e, vastreal& t, vastreal* q) {
  vrstruct* rt = nullptr;
  vrstruct* rq = nullptr;
  for (const vastreal* x : {&a, &b, &c, &d, &e}) checkbase(x->vr, SOURCE_VASTREAL);
  if (multiplysum(a.vr, b.vr, c.vr, d.vr, q ? e.vr : nullptr, rt, rq)) {
    t = vastreal(rt);
    if (q) *q = vastreal(rq);
    return;
  }
  t = a * b + c * d;
  if (q) *q = e * a;
}
