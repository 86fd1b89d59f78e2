// Conversions of records that leave full-length arithmetic.
#pragma once

#include "core/vrstruct.h"

namespace vastreal_internal {

// The value as a double (about 15 decimal digits).
double asdouble(vrstruct* a);
// New exact record: the integer part, truncated toward zero.
vrstruct* intpart(vrstruct* a);
// New exact record: the integer part rounded away from zero.
vrstruct* intpartup(vrstruct* a);

} // namespace vastreal_internal
